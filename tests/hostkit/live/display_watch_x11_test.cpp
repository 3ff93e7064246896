#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "hostkit/display/display_watch.h"
#include "hostkit/session/display_selection.h"
#include "platform/linux/environment.h"
#include "tests/support/xvfb.h"

namespace qel {
namespace display_watch_x11_test {

using tavrin::test::Xvfb;

// The watch on a private Xvfb's RandR monitors: removing one is noticed,
// and by then the display list offers only what is left.
TEST(DisplayWatchX11, ARemovedMonitorIsToldAndLeavesTheList) {
  std::string error;
  auto xvfb = Xvfb::start(640, 480, &error);
  ASSERT_TRUE(xvfb) << error;
  ASSERT_TRUE(xvfb->setMonitors({{"LEFT", 0, 0, 320, 480, true}, {"RIGHT", 320, 0, 320, 480, false}}));
  platform::linux::Environment environment(platform::Paths::under("/nonexistent/tavrin-watch"), xvfb->display());
  auto displays = environment.displayServices();
  DisplaySelection selection(displays);
  ASSERT_EQ(selection.listed().size(), 2u);

  auto queue = tavrin::ManualQueue::make("main");
  std::vector<size_t> listedAtChange;
  auto watch = DisplayWatch::make(queue, displays, [&] { listedAtChange.push_back(selection.listed().size()); });
  watch->start();
  queue->advance(2);
  EXPECT_TRUE(listedAtChange.empty());

  ASSERT_TRUE(xvfb->setMonitors({{"LEFT", 0, 0, 640, 480, true}}));
  queue->advance(DisplayWatch::lookInterval + DisplayWatch::settleTime);
  EXPECT_EQ(listedAtChange, std::vector<size_t>{1});
  watch->stop();
}

}  // namespace display_watch_x11_test
}  // namespace qel
