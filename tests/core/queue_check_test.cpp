#include "core/queue_check.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"

namespace tavrin {
namespace {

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

}  // namespace
}  // namespace tavrin
