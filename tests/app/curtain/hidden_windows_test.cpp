#include "app/curtain/hidden_windows.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"

namespace qel::app {
namespace hidden_windows_test {

using Ids = std::set<uint32_t>;

// The registry on a manual main queue; the capture's refreshes wait until
// the test completes them, as a real capture answers later.
struct Rig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  std::vector<std::function<void()>> refreshes;
  std::vector<Ids> seen;
  std::shared_ptr<HiddenWindows> hidden = HiddenWindows::make(main, [this](std::function<void()> done) {
    seen.push_back(hidden->ids());
    refreshes.push_back(std::move(done));
  });
  void complete() {
    auto pending = std::move(refreshes);
    refreshes.clear();
    for (auto& done : pending)
      if (done) done();
    main->runDue();
  }
};

TEST(HiddenWindows, AWindowShowsOnlyOnceTheCaptureLeavesItOut) {
  Rig rig;
  bool shown = false;
  rig.main->post([&] { rig.hidden->hide(42, [&] { shown = true; }); });
  rig.main->runDue();
  // Named before the capture is asked, so the capture reads it.
  ASSERT_EQ(rig.seen, std::vector<Ids>{Ids{42}});
  EXPECT_FALSE(shown);
  rig.complete();
  EXPECT_TRUE(shown);

  rig.main->post([&] { rig.hidden->forget(42); });
  rig.main->post([&] { rig.hidden->forget(42); });  // already gone: nothing to ask
  rig.main->runDue();
  EXPECT_EQ(rig.hidden->ids(), Ids{});
  EXPECT_EQ(rig.seen.size(), 2u);
}

TEST(HiddenWindows, ACallFromOffTheMainQueueWaitsForIt) {
  Rig rig;
  bool shown = false;
  // As a click from the toolkit's loop calls it.
  rig.hidden->hide(9, [&] { shown = true; });
  EXPECT_EQ(rig.hidden->ids(), Ids{});
  rig.main->runDue();
  EXPECT_EQ(rig.hidden->ids(), Ids{9});
  rig.complete();
  EXPECT_TRUE(shown);
  rig.hidden->forget(9);
  EXPECT_EQ(rig.hidden->ids(), Ids{9});
  rig.main->runDue();
  EXPECT_EQ(rig.hidden->ids(), Ids{});
}

TEST(HiddenWindows, NoShowingAfterTheRegistryIsGone) {
  Rig rig;
  bool shown = false;
  rig.main->post([&] { rig.hidden->hide(7, [&] { shown = true; }); });
  rig.main->runDue();
  rig.hidden.reset();
  rig.complete();
  EXPECT_FALSE(shown);
}

TEST(HiddenWindows, WithoutACaptureAChangeTakesEffectAtOnce) {
  auto main = tavrin::ManualQueue::make("main");
  auto hidden = HiddenWindows::make(main);
  bool shown = false;
  main->post([&] { hidden->hide(3, [&] { shown = true; }); });
  main->runDue();
  EXPECT_TRUE(shown);
  EXPECT_EQ(hidden->ids(), Ids{3});
}

}  // namespace hidden_windows_test
}  // namespace qel::app
