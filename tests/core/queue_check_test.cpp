#include "core/queue_check.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"

namespace tavrin {
namespace queue_check_test {

TEST(QueueCheck, PassesOnItsQueueAndStopsAnywhereElse) {
  auto queue = ManualQueue::make("tavrin.server");
  auto other = ManualQueue::make("tavrin.capture", queue->timeline());
  bool ran = false;
  queue->post([&] {
    detail::assertOnQueue(*queue, "here.cpp", 1);
    ran = true;
  });
  queue->advance(0);
  EXPECT_TRUE(ran);
  EXPECT_DEATH(detail::assertOnQueue(*queue, "here.cpp", 7), "here.cpp:7: runs off its queue tavrin.server");
  other->post([&] { EXPECT_DEATH(detail::assertOnQueue(*queue, "there.cpp", 9), "off its queue tavrin.server"); });
  other->advance(0);
}

// The builds that run the tests keep the check even where NDEBUG is set, so
// the services' own uses of it (in the libraries these tests link) are live.
TEST(QueueCheck, IsCompiledIntoTheTestBuild) {
  ASSERT_TRUE(TAVRIN_QUEUE_CHECKS_LIVE) << "configure with -DTAVRIN_QUEUE_CHECKS=ON";
  auto queue = ManualQueue::make("tavrin.server");
  EXPECT_DEATH(TAVRIN_ASSERT_ON_QUEUE(queue), "runs off its queue tavrin.server");
}

}  // namespace queue_check_test
}  // namespace tavrin
