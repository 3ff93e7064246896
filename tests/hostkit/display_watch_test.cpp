#include "hostkit/display/display_watch.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "platform/fake/display_services.h"

namespace qel {
namespace display_watch_test {

using FakeDisplays = platform::fake::DisplayServices;

struct DisplayWatchFixture : ::testing::Test {
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("main");
  std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
  int changes = 0;
  std::shared_ptr<DisplayWatch> watch = DisplayWatch::make(queue, displays, [this] { ++changes; });

  DisplayWatchFixture() {
    displays->add({1, {0, 0, 1440, 900}, true, 0});
    displays->add({2, {1440, 0, 1920, 1080}, false, 0});
    watch->start();
    queue->runDue();
  }
};

TEST_F(DisplayWatchFixture, EachKindOfChangeIsToldOnceTheListHoldsStill) {
  struct Case {
    const char* what;
    std::function<void(FakeDisplays&)> change;
  };
  const Case cases[] = {
      {"taken away", [](FakeDisplays& d) { d.remove(2); }},
      {"added",
       [](FakeDisplays& d) {
         d.add({2, {1440, 0, 1920, 1080}, false, 0});
       }},
      {"resized",
       [](FakeDisplays& d) {
         d.add({2, {1440, 0, 1280, 800}, false, 0});
       }},
      {"moved",
       [](FakeDisplays& d) {
         d.add({2, {0, 900, 1280, 800}, false, 0});
       }},
      {"mirrored", [](FakeDisplays& d) { d.setMirrors(2, 1); }},
  };
  for (const auto& c : cases) {
    changes = 0;
    c.change(*displays);
    queue->advance(DisplayWatch::lookInterval);
    EXPECT_EQ(changes, 0) << c.what;
    queue->advance(DisplayWatch::settleTime);
    EXPECT_EQ(changes, 1) << c.what;
    queue->advance(10);
    EXPECT_EQ(changes, 1) << c.what;
  }
}

TEST_F(DisplayWatchFixture, ABurstIsToldOnceAndAnUnreadableListIsNoNews) {
  displays->setListFails(true);
  queue->advance(5);
  EXPECT_EQ(changes, 0);
  displays->setListFails(false);
  // Three changes half a second apart: one report, 0.8 s after the last.
  for (const double x : {100.0, 200.0, 300.0}) {
    displays->add({2, {x, 0, 1920, 1080}, false, 0});
    queue->advance(DisplayWatch::lookInterval);
  }
  queue->advance(DisplayWatch::settleTime - 0.25);
  EXPECT_EQ(changes, 0);
  queue->advance(0.25);
  EXPECT_EQ(changes, 1);

  // Stopped: neither a change nor one already settling is told.
  displays->remove(2);
  queue->advance(DisplayWatch::lookInterval);
  watch->stop();
  queue->advance(10);
  EXPECT_EQ(changes, 1);
}

}  // namespace display_watch_test
}  // namespace qel
