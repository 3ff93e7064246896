#include "hostkit/session/curtain_control.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "tests/support/session_harness.h"

namespace qel {
namespace curtain_control_test {

using tavrin::ClientMessage;
using tavrin::ServerMessage;
using Texts = std::vector<std::string>;

std::string answer(bool on, std::optional<std::string> reason = std::nullopt) {
  return tavrin::test::SessionHarness::text(ServerMessage::Curtain{on, std::move(reason)});
}

ClientMessage ask(bool on, bool blockInput = false) { return ClientMessage::Curtain{on, blockInput}; }

// A session with the curtain control on a recording curtain; the setting
// allows the curtain unless a test says otherwise. The lock stand-in
// reports the screen locked `lockTakes` seconds after it was asked, or
// never when that is empty.
struct CurtainFixture : ::testing::Test, tavrin::test::SessionHarness {
  tavrin::LogCapture log;
  bool allowed = true;
  std::optional<double> lockTakes = 0.0;
  std::shared_ptr<CurtainControl> control = CurtainControl::make(session, {curtain, [this] { return allowed; }});
  std::vector<bool> told;  // onCurtain, on the main queue

  CurtainFixture() {
    events->onLockRequested = [this] {
      ++locks;
      if (!lockTakes) return;
      main->postAfter(*lockTakes, [this] { queue->post([this] { session->setLocked(true); }); });
    };
    events->onCurtain = [this](bool on) {
      EXPECT_TRUE(main->isCurrent());
      told.push_back(on);
    };
  }
  void TearDown() override { stop(); }
  // The curtain answers a waiting raise, on the main queue as it would.
  void finishRaise() {
    main->post([this] { curtain->finishRaise(); });
    timeline->runDue();
  }
  // A device with the curtain up.
  Client deviceBehindCurtain() {
    auto client = device();
    say(client, ask(true));
    EXPECT_EQ(fresh(client), Texts{answer(true)});
    curtain->calls.clear();
    told.clear();
    return client;
  }
};

TEST_F(CurtainFixture, RaiseAnswersAfterTheCurtainIsUpAndOpenLowersIt) {
  curtain->answerAtOnce = false;
  auto client = device();
  say(client, ask(true, true));
  EXPECT_EQ(curtain->calls, Texts{"raise(block)"});
  EXPECT_TRUE(log.contains("curtain: closing (keys and mouse here stopped)"));
  EXPECT_TRUE(control->on());
  EXPECT_TRUE(control->watching());
  EXPECT_EQ(fresh(client), Texts{});  // nothing until the curtain answers

  finishRaise();
  EXPECT_EQ(fresh(client), Texts{answer(true)});
  EXPECT_EQ(told, std::vector<bool>{true});

  say(client, ask(false));
  EXPECT_TRUE(log.contains("curtain: the phone opened it"));
  EXPECT_TRUE(log.contains("curtain: opening"));
  EXPECT_EQ(curtain->calls, (Texts{"raise(block)", "lower"}));
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_EQ(fresh(client), Texts{answer(false)});
  EXPECT_FALSE(control->watching());

  // Open while down: answered, nothing lowered.
  say(client, ask(false));
  EXPECT_EQ(fresh(client), Texts{answer(false)});
  EXPECT_EQ(curtain->calls, (Texts{"raise(block)", "lower"}));
  EXPECT_EQ(log.count("curtain: opening"), 1u);
}

TEST_F(CurtainFixture, AFloodOfAsksMakesAFewLinesAndEndsAsLastAsked) {
  auto client = device();
  for (int i = 0; i < 1001; ++i) say(client, ask(i % 2 == 0));
  EXPECT_TRUE(control->on());
  EXPECT_EQ(curtain->calls.back(), "raise");
  advance(1);
  EXPECT_LE(log.count("curtain: "), 6u);
  EXPECT_TRUE(log.contains("more curtain changes)"));

  // Opening a curtain that is down is answered but not told.
  say(client, ask(false));
  advance(2);
  log.clear();
  say(client, ask(false));
  EXPECT_EQ(fresh(client).back(), answer(false));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(CurtainFixture, ARaiseThatIsOpenedMeanwhileAnswersOff) {
  curtain->answerAtOnce = false;
  auto client = device();
  say(client, ask(true));
  say(client, ask(false));
  EXPECT_EQ(fresh(client), Texts{answer(false)});
  finishRaise();
  EXPECT_EQ(fresh(client), Texts{answer(false)});
  EXPECT_EQ(curtain->calls, (Texts{"raise", "lower"}));
  EXPECT_FALSE(control->on());
}

TEST_F(CurtainFixture, RefusalsAnswerOffWithTheirReason) {
  struct Case {
    const char* what;
    bool hasCurtain;
    bool settingOn;
    bool upBefore;
    Texts calls;  // of the curtain, once the request came
    std::string reason;
  };
  const Case cases[] = {
      {"no curtain object", false, true, false, {}, "failed"},
      {"setting off", true, false, false, {}, "notAllowed"},
      {"setting turned off while up", true, false, true, {"lower"}, "notAllowed"},
  };
  for (const auto& c : cases) {
    auto client = c.upBefore ? deviceBehindCurtain() : device();
    control->useCurtain(c.hasCurtain ? curtain : nullptr);
    allowed = c.settingOn;
    log.clear();
    say(client, ask(true, true));
    EXPECT_EQ(fresh(client), Texts{answer(false, c.reason)}) << c.what;
    EXPECT_EQ(curtain->calls, c.calls) << c.what;
    EXPECT_EQ(log.contains("curtain: not allowed here"), c.reason == "notAllowed") << c.what;
    EXPECT_FALSE(control->on()) << c.what;
    control->useCurtain(curtain);
    allowed = true;
  }
}

TEST_F(CurtainFixture, AFailedRaiseGoesDownAndStopsTheWatch) {
  curtain->refusal = "failed";
  auto client = device();
  say(client, ask(true));
  EXPECT_EQ(fresh(client), Texts{answer(false, "failed")});
  EXPECT_EQ(told, std::vector<bool>{false});
  EXPECT_FALSE(control->on());
  EXPECT_FALSE(control->watching());
  // A curtain that is not up does not close a quiet device.
  advance(30);
  EXPECT_TRUE(server->active());
  EXPECT_FALSE(log.contains("went silent"));
}

TEST_F(CurtainFixture, ACurtainThatFallsByItselfTellsTheDeviceItFailed) {
  auto client = deviceBehindCurtain();
  ASSERT_TRUE(curtain->onFailed);
  main->post([this] { curtain->onFailed("failed"); });
  timeline->runDue();
  EXPECT_EQ(fresh(client), Texts{answer(false, "failed")});
  EXPECT_EQ(told, std::vector<bool>{false});
  EXPECT_FALSE(control->on());
  EXPECT_FALSE(control->watching());
  // The fallen curtain is not lowered again, and a quiet device stays.
  advance(30);
  EXPECT_TRUE(curtain->calls.empty());
  EXPECT_TRUE(server->active());

  // Fallen after the device opened it: nothing more is said.
  say(client, ask(true));
  fresh(client);
  say(client, ask(false));
  fresh(client);
  main->post([this] { curtain->onFailed("failed"); });
  timeline->runDue();
  EXPECT_TRUE(fresh(client).empty());
}

TEST_F(CurtainFixture, RaisingWhileLockedSuspendsAtOnce) {
  session->setLocked(true);
  auto client = device();
  say(client, ask(true));
  EXPECT_EQ(curtain->calls, (Texts{"raise", "suspend"}));
  EXPECT_EQ(fresh(client), Texts{answer(true)});
}

TEST_F(CurtainFixture, ALostDeviceLocksAfterTheGraceAndOpensLater) {
  auto client = deviceBehindCurtain();
  client->breakConnection();
  timeline->runDue();
  advance(19.9);
  EXPECT_TRUE(control->on());
  EXPECT_EQ(locks, 0);

  advance(0.1);
  EXPECT_TRUE(log.contains("curtain: the phone did not come back"));
  EXPECT_TRUE(log.contains("lock: the curtain was closed when the phone went"));
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(curtain->calls, Texts{});  // the cover stays while the Mac locks
  advance(1.4);
  EXPECT_EQ(curtain->calls, Texts{});
  advance(0.1);
  EXPECT_EQ(curtain->calls, Texts{"lower"});
  EXPECT_EQ(told, std::vector<bool>{false});
}

TEST_F(CurtainFixture, ADeviceBackWithoutAskingOpensWithoutLocking) {
  auto lost = deviceBehindCurtain();
  lost->breakConnection();
  timeline->runDue();
  advance(5);
  auto back = device();
  advance(2.9);
  EXPECT_EQ(curtain->calls, Texts{});
  advance(0.1);
  EXPECT_TRUE(log.contains("curtain: the phone came back without asking for it"));
  EXPECT_EQ(curtain->calls, Texts{"lower"});
  // Neither the re-ask nor the lost device's grace locks the Mac.
  advance(20);
  EXPECT_EQ(locks, 0);
  EXPECT_EQ(curtain->calls, Texts{"lower"});
}

TEST_F(CurtainFixture, ADeviceBackAskingWithinTheReaskTimeKeepsTheCurtain) {
  auto lost = deviceBehindCurtain();
  lost->breakConnection();
  timeline->runDue();
  advance(5);
  auto back = device();
  advance(2);
  say(back, ask(true));
  advance(1.5);
  EXPECT_EQ(curtain->calls, Texts{"raise"});
  EXPECT_TRUE(control->on());
  EXPECT_FALSE(log.contains("without asking"));
}

TEST_F(CurtainFixture, LeavingByChoiceLocksFirstUnlessLockedAlready) {
  for (const bool lockedBefore : {false, true}) {
    locks = 0;
    session->setLocked(lockedBefore);
    auto client = deviceBehindCurtain();
    client->sendCloseFrame(1000);
    timeline->runDue();
    EXPECT_EQ(locks, lockedBefore ? 0 : 1) << lockedBefore;
    EXPECT_EQ(curtain->calls, lockedBefore ? Texts{"lower"} : Texts{}) << lockedBefore;
    advance(1.5);
    EXPECT_EQ(curtain->calls, Texts{"lower"}) << lockedBefore;
    session->setLocked(false);
  }
}

TEST_F(CurtainFixture, TheCoverLeavesOnceTheScreenIsLockedOrAfterFiveSecondsAnyway) {
  struct Case {
    const char* what;
    std::optional<double> lockTakes;
    double opensAt;  // seconds after the device left
    bool toldNotLocked;
  };
  const Case cases[] = {
      {"locked at once: after the lock screen's time", 0.0, 1.5, false},
      {"locked within that time", 1.25, 1.5, false},
      {"locked later", 3.0, 3.0, false},
      {"locked just before giving up", 4.75, 4.75, false},
      {"never locked", std::nullopt, 5.0, true},
  };
  for (const auto& c : cases) {
    lockTakes = c.lockTakes;
    locks = 0;
    log.clear();
    auto client = deviceBehindCurtain();
    client->sendCloseFrame(1000);
    timeline->runDue();
    EXPECT_EQ(locks, 1) << c.what;
    advance(c.opensAt - 0.25);
    EXPECT_EQ(curtain->calls, Texts{}) << c.what;
    advance(0.25);
    EXPECT_EQ(curtain->calls, Texts{"lower"}) << c.what;
    EXPECT_EQ(log.contains("curtain: opened, but the screen did not lock"), c.toldNotLocked) << c.what;
    // Nothing more comes of the wait, neither from its end nor a late lock.
    session->setLocked(true);
    advance(10);
    EXPECT_EQ(curtain->calls, Texts{"lower"}) << c.what;
    EXPECT_EQ(told, std::vector<bool>{false}) << c.what;
    session->setLocked(false);
  }
}

TEST_F(CurtainFixture, ARaiseDuringTheWaitForTheLockKeepsTheCover) {
  lockTakes.reset();
  auto client = deviceBehindCurtain();
  client->sendCloseFrame(1000);
  timeline->runDue();
  advance(2);
  auto next = device();
  say(next, ask(true));
  session->setLocked(true);
  advance(5);
  EXPECT_EQ(curtain->calls, (Texts{"raise", "suspend"}));
  EXPECT_TRUE(control->on());
  EXPECT_FALSE(log.contains("did not lock"));
}

TEST_F(CurtainFixture, ARaiseDuringTheWaitAfterLockingKeepsTheCover) {
  auto client = deviceBehindCurtain();
  client->sendCloseFrame(1000);
  timeline->runDue();
  EXPECT_EQ(locks, 1);
  advance(0.5);
  auto next = device();
  say(next, ask(true));
  advance(5);
  // Locked meanwhile: the new curtain lets the lock screen through.
  EXPECT_EQ(curtain->calls, (Texts{"raise", "suspend"}));
  EXPECT_TRUE(control->on());
  EXPECT_EQ(told, std::vector<bool>{true});
}

TEST_F(CurtainFixture, ASilentDeviceIsClosedTenToTwelveSecondsAfterItsLastMessage) {
  auto client = deviceBehindCurtain();  // asked at the start
  advance(8);
  say(client, ClientMessage::Ping{1});
  advance(10);  // 10 s after the ping: not more than the limit
  ASSERT_TRUE(server->active());
  advance(2);
  EXPECT_FALSE(server->active());
  EXPECT_TRUE(log.contains("curtain: the phone went silent; counting it gone"));
  EXPECT_TRUE(log.contains("disconnected: 100.64.0.2 (lost)"));
  // Counted as lost: the curtain waits for the grace.
  EXPECT_TRUE(control->on());
  EXPECT_EQ(curtain->calls, Texts{});
  advance(20 + 1.5);
  EXPECT_EQ(curtain->calls, Texts{"lower"});
}

}  // namespace curtain_control_test
}  // namespace qel
