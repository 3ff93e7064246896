#include "app/curtain/curtain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/session/curtain_control.h"
#include "platform/fake/cover_windows.h"
#include "platform/fake/input_blocker.h"
#include "platform/fake/screen_changes.h"
#include "tests/support/session_harness.h"

namespace qel::app {
namespace curtain_test {

using Ids = std::set<uint32_t>;
using Texts = std::vector<std::string>;
using Answer = std::optional<std::optional<std::string>>;  // none: not answered
const Answer answeredOn{std::in_place};                    // answered, with no refusal

const platform::CoverWindows::Screen left{1, {0, 0, 1280, 800}};
const platform::CoverWindows::Screen right{2, {1280, 0, 1024, 768}};

// The curtain on stand-ins and a manual main queue; the capture's refreshes
// wait until the test completes them.
struct CurtainRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread.
  tavrin::OnManualQueue playing{*main};
  std::shared_ptr<platform::fake::CoverWindows> covers = std::make_shared<platform::fake::CoverWindows>();
  std::shared_ptr<platform::fake::ScreenChanges> screens = std::make_shared<platform::fake::ScreenChanges>();
  std::shared_ptr<platform::fake::InputBlocker> blocker = std::make_shared<platform::fake::InputBlocker>();
  std::vector<std::function<void()>> refreshes;
  Ids idsAtRefresh;
  std::shared_ptr<Curtain> curtain = Curtain::make({main, covers, screens, blocker, [this](std::function<void()> done) {
                                                      idsAtRefresh = curtain->ids();
                                                      refreshes.push_back(std::move(done));
                                                    }});

  CurtainRig() { covers->setScreens({left, right}); }
  // Runs `work` as the main queue's own work.
  void onMain(std::function<void()> work) {
    main->post(std::move(work));
    main->runDue();
  }
  // Raises; the answer, when it came by now.
  std::shared_ptr<Answer> raise(bool block) {
    auto answer = std::make_shared<Answer>();
    onMain([&] { curtain->raise(block, [answer](std::optional<std::string> refusal) { *answer = refusal; }); });
    return answer;
  }
  // The capture completes its refreshes (from its own thread, as it may).
  void refreshed() {
    auto waiting = std::move(refreshes);
    refreshes.clear();
    for (auto& done : waiting) done();
    main->runDue();
  }
  void lower() {
    onMain([&] { curtain->lower(); });
  }
  void suspend(bool locked) {
    onMain([&] { curtain->setSuspended(locked); });
  }
};

struct CurtainTest : ::testing::Test, CurtainRig {
  tavrin::LogCapture log;
};

TEST_F(CurtainTest, ANewCoverShowsOnlyOnceTheCaptureLeavesItOut) {
  auto answer = raise(false);
  EXPECT_TRUE(curtain->up());
  EXPECT_EQ(curtain->ids(), (Ids{101, 102}));
  EXPECT_EQ(covers->frames().at(102), right.frame);
  EXPECT_TRUE(covers->shown().empty());
  EXPECT_FALSE(*answer);
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(idsAtRefresh, (Ids{101, 102}));  // the capture is asked with both covers known

  refreshed();
  EXPECT_EQ(*answer, answeredOn);
  EXPECT_EQ(covers->shown(), (Ids{101, 102}));
  // Without blocking no blocker was started.
  EXPECT_EQ(blocker->starts(), 0);
  EXPECT_FALSE(log.contains("keys and mouse"));
}

TEST_F(CurtainTest, ASecondRaiseAnswersAtOnceAndTakesTheNewFlag) {
  raise(false);
  refreshed();
  covers->clearOps();
  auto answer = raise(true);
  EXPECT_EQ(*answer, answeredOn);
  EXPECT_TRUE(refreshes.empty());
  EXPECT_EQ(covers->ops(), (Texts{"frame 101", "frame 102"}));
  EXPECT_TRUE(blocker->blocking());
  EXPECT_TRUE(log.contains("curtain: keys and mouse here stopped"));

  raise(false);
  EXPECT_FALSE(blocker->blocking());
  EXPECT_EQ(blocker->starts(), 1);  // made once, then only switched
}

TEST_F(CurtainTest, NoScreenToCoverAnswersFailedAndStaysDown) {
  struct Case {
    const char* what;
    std::vector<platform::CoverWindows::Screen> screens;
    std::vector<platform::DisplayID> unmakeable;
  };
  const Case cases[] = {
      {"no screen", {}, {}},
      {"no cover can be made", {left, right}, {1, 2}},
      {"a screen without a display id", {{0, {0, 0, 800, 600}}}, {}},
  };
  for (const auto& c : cases) {
    CurtainRig fresh;
    fresh.covers->setScreens(c.screens);
    for (auto display : c.unmakeable) fresh.covers->failMaking(display);
    auto answer = fresh.raise(true);
    EXPECT_EQ(*answer, Answer(std::string("failed"))) << c.what;
    EXPECT_FALSE(fresh.curtain->up()) << c.what;
    EXPECT_FALSE(fresh.blocker->blocking()) << c.what;
    EXPECT_TRUE(fresh.curtain->ids().empty()) << c.what;
    EXPECT_EQ(fresh.screens->watching(), 0u) << c.what;
  }
}

TEST_F(CurtainTest, AScreenThatCannotBeCoveredIsLeftOutOfTheOthers) {
  covers->failMaking(2);
  auto answer = raise(false);
  refreshed();
  EXPECT_EQ(*answer, answeredOn);
  EXPECT_EQ(curtain->ids(), Ids{101});
}

TEST_F(CurtainTest, LoweredBeforeTheRefreshTheAnswerNeverComes) {
  auto answer = raise(true);
  lower();
  // A raise after the lowering must not take over the first raise's refresh.
  auto second = raise(false);
  refreshes.front()();
  main->runDue();
  EXPECT_FALSE(*answer);
  EXPECT_FALSE(*second);
  EXPECT_TRUE(covers->shown().empty());
  refreshed();
  EXPECT_FALSE(*answer);
  EXPECT_EQ(*second, answeredOn);
  EXPECT_EQ(covers->shown(), (Ids{103, 104}));
}

TEST_F(CurtainTest, LoweringAlwaysSaysOpenEmptiesTheIdsAndGivesInputBack) {
  lower();  // even down
  EXPECT_EQ(log.count("curtain: open"), 1u);

  raise(true);
  refreshed();
  EXPECT_TRUE(blocker->blocking());
  lower();
  EXPECT_EQ(log.count("curtain: open"), 2u);
  EXPECT_TRUE(curtain->ids().empty());
  EXPECT_TRUE(covers->frames().empty());  // every cover is gone
  EXPECT_FALSE(blocker->blocking());
  EXPECT_EQ(screens->watching(), 0u);
  EXPECT_FALSE(curtain->up());
}

TEST_F(CurtainTest, WhileLockedTheCoversAreClearAndInputIsFree) {
  // Reported while down: not remembered.
  suspend(true);
  EXPECT_FALSE(log.contains("clear while"));
  raise(true);
  refreshed();
  EXPECT_EQ(covers->shown(), (Ids{101, 102}));

  suspend(true);
  EXPECT_TRUE(covers->shown().empty());
  EXPECT_FALSE(blocker->blocking());
  EXPECT_TRUE(log.contains("curtain: clear while this computer is locked"));
  suspend(true);  // the same state again: nothing
  EXPECT_EQ(log.count("curtain: clear while"), 1u);

  // A screen added while locked gets a clear cover.
  covers->setScreens({left, right, {3, {0, 800, 640, 480}}});
  onMain([&] { screens->change(); });
  refreshed();
  EXPECT_TRUE(covers->shown().empty());

  suspend(false);
  EXPECT_EQ(covers->shown(), (Ids{101, 102, 103}));
  EXPECT_TRUE(blocker->blocking());
  EXPECT_TRUE(log.contains("curtain: back after unlocking"));

  // Lowering forgets the lock.
  lower();
  raise(false);
  refreshed();
  EXPECT_FALSE(curtain->suspended());
  EXPECT_EQ(covers->shown().size(), 3u);
}

TEST_F(CurtainTest, ScreensAddedWhileUpAreCoveredAfterTheRefreshAndRemovedOnesLeaveTheIds) {
  raise(false);
  refreshed();
  covers->clearOps();

  covers->setScreens({left, right, {3, {0, 800, 640, 480}}});
  onMain([&] { screens->change(); });
  EXPECT_EQ(curtain->ids(), (Ids{101, 102, 103}));
  EXPECT_FALSE(covers->shown().count(103));
  refreshed();
  EXPECT_EQ(covers->shown(), (Ids{101, 102, 103}));

  // A removal alone asks for no refresh.
  covers->clearOps();
  const tavrin::Rect moved{0, 0, 1920, 1080};
  covers->setScreens({{1, moved}});
  onMain([&] { screens->change(); });
  EXPECT_TRUE(refreshes.empty());
  EXPECT_EQ(curtain->ids(), Ids{101});
  EXPECT_EQ(covers->frames().at(101), moved);
  EXPECT_EQ(covers->ops(), (Texts{"frame 101", "hide 102", "drop 102", "hide 103", "drop 103"}));

  // After lowering, changes are no longer watched.
  lower();
  covers->setScreens({left, right});
  screens->change();
  EXPECT_TRUE(curtain->ids().empty());
}

TEST_F(CurtainTest, ABlockerThatCannotStartIsTriedAgainAndTheCurtainStillAnswers) {
  blocker->setAvailable(false);
  auto answer = raise(true);
  refreshed();
  EXPECT_EQ(*answer, answeredOn);
  EXPECT_EQ(covers->shown().size(), 2u);
  EXPECT_EQ(log.count("curtain: could not stop the keys and mouse here (no XInput2)"), 1u);

  suspend(true);
  blocker->setAvailable(true);
  suspend(false);  // wanted again: tried again
  EXPECT_TRUE(blocker->blocking());
  EXPECT_EQ(blocker->starts(), 2);
}

TEST_F(CurtainTest, ABlockTakenAwayComesBackOnlyWhileWanted) {
  raise(true);
  blocker->interrupt();
  EXPECT_FALSE(blocker->blocking());
  main->runDue();
  EXPECT_TRUE(blocker->blocking());

  suspend(true);
  blocker->interrupt();
  main->runDue();
  EXPECT_FALSE(blocker->blocking());
}

TEST_F(CurtainTest, NoBlockerMeansNoBlockButACurtain) {
  auto bare = Curtain::make({main, covers, screens, nullptr, nullptr});
  auto answer = std::make_shared<Answer>();
  onMain([&] { bare->raise(true, [answer](std::optional<std::string> refusal) { *answer = refusal; }); });
  EXPECT_EQ(*answer, answeredOn);
  EXPECT_TRUE(log.contains("curtain: could not stop the keys and mouse here (no XInput2)"));
  onMain([&] { bare->giveBackStoppedRun(); });
}

TEST_F(CurtainTest, InputAStoppedRunLeftBlockedIsGivenBackAndSaid) {
  curtain->giveBackStoppedRun();
  EXPECT_FALSE(log.contains("gave back"));
  blocker->leaveBlocked();
  curtain->giveBackStoppedRun();
  EXPECT_TRUE(log.contains("curtain: gave back the keys and mouse a stopped run had blocked"));
  EXPECT_EQ(blocker->leftoverChecks(), 2);
}

TEST_F(CurtainTest, StoppingOrDroppingTheCurtainGivesInputBack) {
  raise(true);
  onMain([&] { curtain->stop(); });
  EXPECT_FALSE(blocker->blocking());
  EXPECT_TRUE(covers->frames().empty());

  raise(true);
  EXPECT_TRUE(blocker->blocking());
  curtain.reset();
  EXPECT_FALSE(blocker->blocking());
}

TEST_F(CurtainTest, ShownCoversTakenAwayByAnotherProgramArePutBackAtOnce) {
  raise(false);
  refreshed();
  const tavrin::Rect elsewhere{300, 200, 100, 80};
  struct Case {
    const char* what;
    std::function<void()> disturb;
    Texts ops;
  };
  const Case cases[] = {
      {"unmapped", [&] { covers->hideByOther(101); }, {"show 101"}},
      {"moved", [&] { covers->moveByOther(102, elsewhere); }, {"frame 102"}},
      {"lain over", [&] { covers->coverOver(101); }, {"raise 101"}},
      {"all at once",
       [&] {
         covers->hideByOther(102);
         covers->moveByOther(102, elsewhere);
         covers->coverOver(102);
       },
       {"show 102", "frame 102", "raise 102"}},
  };
  for (const auto& c : cases) {
    covers->clearOps();
    c.disturb();
    onMain([&] { covers->notify(); });
    EXPECT_EQ(covers->ops(), c.ops) << c.what;
    EXPECT_EQ(covers->shown(), (Ids{101, 102})) << c.what;
    EXPECT_EQ(covers->frames().at(102), right.frame) << c.what;
    main->advance(1);
    EXPECT_TRUE(curtain->up()) << c.what;
  }
  // A notice that changed nothing of a cover does nothing.
  covers->clearOps();
  onMain([&] { covers->notify(); });
  EXPECT_TRUE(covers->ops().empty());
  // Said once, however often it happens.
  EXPECT_EQ(log.count("curtain: a cover was"), 1u);
  EXPECT_TRUE(log.contains("curtain: a cover was hidden by another program; put back"));
}

TEST_F(CurtainTest, ACoverThatCannotBePutBackOpensTheCurtainAfterHalfASecondAndSaysItFailed) {
  std::vector<std::string> failed;
  onMain([&] { curtain->setOnFailed([&](std::string refusal) { failed.push_back(std::move(refusal)); }); });
  raise(true);
  refreshed();
  covers->jam(102);
  covers->hideByOther(102);
  onMain([&] { covers->notify(); });
  // Later notices do not move the clock on.
  main->advance(0.3);
  onMain([&] { covers->notify(); });
  main->advance(0.19);
  EXPECT_TRUE(curtain->up());
  EXPECT_TRUE(failed.empty());

  main->advance(0.01);
  EXPECT_EQ(failed, Texts{"failed"});
  EXPECT_FALSE(curtain->up());
  EXPECT_TRUE(curtain->ids().empty());
  EXPECT_TRUE(covers->frames().empty());
  EXPECT_FALSE(blocker->blocking());
  EXPECT_EQ(covers->watching(), 0u);
  EXPECT_TRUE(log.contains("curtain: a cover stayed hidden for 500 ms; opening the curtain"));
  EXPECT_TRUE(log.contains("curtain: open"));
}

TEST_F(CurtainTest, AWindowThatKeepsRaisingItselfOverACoverOpensTheCurtainAndSaysItFailed) {
  struct Case {
    const char* what;
    double every;  // seconds between the window's raises
    int times;
    bool fails;
  };
  const Case cases[] = {
      {"every 5 ms without pause", 0.005, 100, true},
      {"a burst of 20 within a few ms", 0.0002, 20, false},
      {"five times a second (a popup now and then)", 0.2, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    std::vector<std::string> failed;
    onMain([&] { curtain->setOnFailed([&](std::string refusal) { failed.push_back(std::move(refusal)); }); });
    raise(false);
    refreshed();
    double failedAfter = -1;
    for (int i = 0; i < c.times && failed.empty(); ++i) {
      covers->coverOver(101);
      onMain([&] { covers->notify(); });
      main->advance(c.every);
      if (!failed.empty()) failedAfter = (i + 1) * c.every;
    }
    main->advance(1);
    if (c.fails) {
      EXPECT_EQ(failed, Texts{"failed"});
      EXPECT_NEAR(failedAfter, CoverGuard::contestLimit, 0.01);
      EXPECT_FALSE(curtain->up());
      EXPECT_TRUE(
          log.contains("curtain: a cover was covered again and again for 250 ms by a window that raises "
                       "itself; opening the curtain"));
    } else {
      EXPECT_TRUE(failed.empty());
      EXPECT_TRUE(curtain->up());
      onMain([&] { curtain->lower(); });
    }
  }
}

TEST_F(CurtainTest, AnOverlayNoRaiseGoesAboveOpensTheCurtainUnlessItGoesWithinHalfASecond) {
  struct Case {
    const char* what;
    double goesAfter;  // seconds; past the half second: it stays
    bool fails;
  };
  const Case cases[] = {
      {"gone after 300 ms (a compositing manager taking over)", 0.3, false},
      {"staying", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    std::vector<std::string> failed;
    onMain([&] { curtain->setOnFailed([&](std::string refusal) { failed.push_back(std::move(refusal)); }); });
    raise(false);
    refreshed();
    const auto cover = uint32_t(*curtain->ids().begin());
    covers->clearOps();
    covers->overlay(cover);
    onMain([&] { covers->notify(); });
    // Nothing of ours can undo it.
    EXPECT_TRUE(covers->ops().empty());
    main->advance(std::min(c.goesAfter, 1.0));
    covers->overlay(cover, false);
    onMain([&] { covers->notify(); });
    main->advance(1);
    EXPECT_EQ(failed, c.fails ? Texts{"failed"} : Texts{});
    EXPECT_EQ(curtain->up(), !c.fails);
    EXPECT_TRUE(log.contains("curtain: a cover was overlaid by another program (its compositing overlay"));
    EXPECT_EQ(log.contains("curtain: a cover stayed overlaid for 500 ms; opening the curtain"), c.fails);
    if (!c.fails) onMain([&] { curtain->lower(); });
  }
}

TEST_F(CurtainTest, OnlyShownCoversAreGuardedAndOnePutBackInTimeKeepsTheCurtain) {
  std::vector<std::string> failed;
  onMain([&] { curtain->setOnFailed([&](std::string refusal) { failed.push_back(std::move(refusal)); }); });
  // Before the capture leaves them out, hidden covers stay hidden.
  raise(false);
  onMain([&] { covers->notify(); });
  EXPECT_TRUE(covers->shown().empty());
  refreshed();

  // Put back at the second try, within the half second.
  covers->jam(101);
  covers->coverOver(101);
  onMain([&] { covers->notify(); });
  main->advance(0.4);
  covers->jam(101, false);
  onMain([&] { covers->notify(); });
  main->advance(1);
  EXPECT_TRUE(curtain->up());

  // A screen added meanwhile keeps its cover hidden until the refresh.
  covers->setScreens({left, right, {3, {0, 800, 640, 480}}});
  onMain([&] { screens->change(); });
  onMain([&] { covers->notify(); });
  EXPECT_FALSE(covers->shown().count(103));
  refreshed();
  EXPECT_TRUE(covers->shown().count(103));

  // While locked the covers are clear and nothing is watched.
  suspend(true);
  EXPECT_EQ(covers->watching(), 0u);
  covers->clearOps();
  onMain([&] { covers->notify(); });
  main->advance(1);
  EXPECT_TRUE(covers->ops().empty());
  suspend(false);
  EXPECT_EQ(covers->watching(), 1u);
  lower();
  EXPECT_EQ(covers->watching(), 0u);
  EXPECT_TRUE(failed.empty());
}

// The server's side over the real curtain: a device that floods raise and
// open in one write makes a bounded number of cover operations, and the
// curtain ends as last asked.
struct CurtainFloodTest : ::testing::Test, tavrin::test::SessionHarness {
  std::shared_ptr<platform::fake::CoverWindows> covers = std::make_shared<platform::fake::CoverWindows>();
  std::shared_ptr<platform::fake::InputBlocker> blocker = std::make_shared<platform::fake::InputBlocker>();
  // The capture answers on its own queue, later.
  std::shared_ptr<Curtain> real =
      Curtain::make({main, covers, std::make_shared<platform::fake::ScreenChanges>(), blocker,
                     [this](std::function<void()> done) { queue->postAfter(0.05, std::move(done)); }});
  std::shared_ptr<CurtainControl> control = CurtainControl::make(session, {real, [] { return true; }});

  CurtainFloodTest() { covers->setScreens({left, right}); }
  void TearDown() override { stop(); }
};

TEST_F(CurtainFloodTest, AFloodOfAsksInOneWriteMakesFewCoverOperationsAndEndsAsLastAsked) {
  tavrin::LogCapture log;
  auto client = device();
  const int asks = 3001;
  for (int i = 0; i < asks; ++i) {
    const auto text = *tavrin::ClientMessage(tavrin::ClientMessage::Curtain{i % 2 == 0, i % 3 == 0}).encode();
    client->send(std::vector<uint8_t>(text.begin(), text.end()), platform::WebSocketOpcode::text);
  }
  const auto ping = *tavrin::ClientMessage(tavrin::ClientMessage::Ping{7}).encode();
  client->send(std::vector<uint8_t>(ping.begin(), ping.end()), platform::WebSocketOpcode::text);
  timeline->runDue();
  advance(1);
  EXPECT_LE(covers->ops().size(), 10u);
  {
    const tavrin::OnManualQueue onMain(*main);
    EXPECT_TRUE(real->up());
  }
  EXPECT_EQ(covers->shown().size(), 2u);
  EXPECT_TRUE(blocker->blocking());  // the last ask blocks (3000 is a multiple of three)
  // The ping behind the flood is answered, and the last curtain answer is on.
  std::string lastCurtain;
  bool ponged = false;
  for (const auto& text : fresh(client)) {
    if (text.find("\"pong\"") != std::string::npos) ponged = true;
    if (text.find("\"curtain\"") != std::string::npos) lastCurtain = text;
  }
  EXPECT_TRUE(ponged);
  EXPECT_EQ(lastCurtain, text(tavrin::ServerMessage::Curtain{true, std::nullopt}));
}

using CurtainDeathTest = CurtainTest;

// Only ids() may be read from anywhere.
TEST_F(CurtainDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([this] { curtain->lower(); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([this] { curtain->stop(); }).join(), "runs off its queue main");
  std::thread([this] { EXPECT_TRUE(curtain->ids().empty()); }).join();
}

}  // namespace curtain_test
}  // namespace qel::app
