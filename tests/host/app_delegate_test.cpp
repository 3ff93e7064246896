#include "host/app_delegate.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/device_session.h"
#include "hostkit/mac_quiet.h"
#include "hostkit/remote_server.h"
#include "hostkit/session_relays.h"
#include "platform/fake/lock_state.h"
#include "platform/fake/power_assertions.h"
#include "tests/support/host_kit_harness.h"

namespace qel::app {
namespace {

using Words = std::vector<std::string>;

// A lock state and power assertions that also write what they were asked
// into one trace, to see the launch's order.
struct Trace {
  Words lines;
};

class TracedLock final : public platform::LockState {
 public:
  explicit TracedLock(std::shared_ptr<Trace> trace) : trace_(std::move(trace)) {}
  bool locked() override {
    trace_->lines.push_back("lock read");
    return inner.locked();
  }
  void watch(std::function<void(bool)> changed) override {
    trace_->lines.push_back("lock watched");
    inner.watch(std::move(changed));
  }
  platform::fake::LockState inner;

 private:
  std::shared_ptr<Trace> trace_;
};

class TracedPower final : public platform::PowerAssertions {
 public:
  explicit TracedPower(std::shared_ptr<Trace> trace) : trace_(std::move(trace)) {}
  uint32_t create(platform::PowerAssertionKind kind, const std::string& name) override {
    trace_->lines.push_back("assertion taken");
    return inner.create(kind, name);
  }
  void release(uint32_t id) override { inner.release(id); }
  platform::fake::PowerAssertions inner;

 private:
  std::shared_ptr<Trace> trace_;
};

struct AppDelegateTest : ::testing::Test {
  tavrin::test::HostKitHarness harness;
  std::shared_ptr<Trace> trace = std::make_shared<Trace>();
  std::shared_ptr<TracedLock> lock = std::make_shared<TracedLock>(trace);
  std::shared_ptr<TracedPower> power = std::make_shared<TracedPower>(trace);
  std::function<void()> screensNotified;
  std::shared_ptr<AppDelegate> delegate;
  std::optional<std::string> link;

  void TearDown() override {
    if (delegate) delegate->stop();
    harness.stop();
  }

  std::shared_ptr<platform::Defaults> defaults() { return harness.environment->defaults(); }

  void launch() {
    AppDelegate::Services services;
    services.kit = harness.kit;
    services.environment = harness.environment;
    services.main = harness.queues.main;
    services.lockState = lock;
    services.power = power;
    services.watchScreens = [this](std::function<void()> notified) {
      trace->lines.push_back("screens watched");
      screensNotified = std::move(notified);
    };
    delegate = AppDelegate::make(std::move(services));
    delegate->launch([this](const std::string& text) { link = text; });
    harness.timeline->runDue();
  }

  bool sessionLocked() { return harness.kit->session()->locked(); }
};

TEST_F(AppDelegateTest, TheLaunchRunsItsStepsInOrder) {
  Words names;
  for (const auto& step : AppDelegate::launchSequence()) names.push_back(step.name);
  EXPECT_EQ(names,
            (Words{"rememberSavedToken", "startUpdater", "giveMacSoundBack", "giveBackInput", "registerSettingDefaults",
                   "applyMute", "startServer", "startPeerLinks", "watchLockState", "watchDisplays", "applyKeepAwake"}));

  // What the stand-ins saw: the server listens before the watchers report,
  // and keep-awake comes last.
  defaults()->set(AppDelegate::keepAwakeKey, true);
  lock->inner.set(true);
  launch();
  EXPECT_TRUE(link);
  EXPECT_EQ(trace->lines, (Words{"lock watched", "lock read", "screens watched", "assertion taken"}));
  EXPECT_FALSE(delegate->hadSavedToken());
}

TEST_F(AppDelegateTest, SettingsGetTheirDefaultsAndTheMuteReachesTheCapture) {
  defaults()->set(AppDelegate::wakeAllowedKey, false);
  launch();
  EXPECT_TRUE(defaults()->isTrue(AppDelegate::curtainAllowedKey));
  EXPECT_FALSE(defaults()->isTrue(AppDelegate::wakeAllowedKey));  // the user's choice stands
  EXPECT_TRUE(defaults()->isTrue(AppDelegate::muteKey));
  EXPECT_FALSE(defaults()->stored(AppDelegate::curtainAllowedKey));  // registered, never stored
}

TEST_F(AppDelegateTest, AMuteLeftBehindIsGivenBackAtLaunchAndWhenTheUserStopsMuting) {
  auto& outputs = *harness.environment->fakeOutputs;
  auto leaveMuted = [&] {
    outputs.put(3, {.uid = "speakers", .muted = true});
    defaults()->set(MacQuiet::mutedOutputKey, std::string("speakers"));
  };
  leaveMuted();
  launch();
  EXPECT_EQ(outputs.mutedNow(3), false);
  EXPECT_FALSE(defaults()->stored(MacQuiet::mutedOutputKey));

  leaveMuted();
  harness.kit->setMuteMac(true);
  harness.timeline->runDue();
  EXPECT_EQ(outputs.mutedNow(3), true);
  harness.kit->setMuteMac(false);
  harness.timeline->runDue();
  EXPECT_EQ(outputs.mutedNow(3), false);
}

TEST_F(AppDelegateTest, TheSessionsLockRequestLocksTheScreen) {
  launch();
  DelegateEvents events(nullptr);
  events.setDelegate(delegate);
  tavrin::LogCapture log;
  events.lockRequested();
  harness.timeline->runDue();
  EXPECT_EQ(harness.environment->fakeLocker->calls(), Words{"immediate"});
  EXPECT_EQ(log.lines(), Words{"lock: locked the Mac (0)"});
}

TEST_F(AppDelegateTest, WhereTheKitCouldNotListenIsAProblemUntilItListens) {
  launch();
  DelegateEvents events(nullptr);
  events.setDelegate(delegate);
  int changes = 0;
  delegate->problems().onChange = [&] { ++changes; };
  const Words taken = {"could not listen on 127.0.0.1: Address already in use"};
  events.listening(taken, true);
  EXPECT_EQ(delegate->problems().lines(), taken);
  events.listening(taken, false);
  EXPECT_EQ(changes, 1);
  events.listening({}, false);
  EXPECT_TRUE(delegate->problems().empty());
  EXPECT_EQ(changes, 2);
}

TEST(HostProblems, TopicsKeepTheOrderTheyAroseInAndOnlyChangesAreTold) {
  HostProblems problems;
  Words told;
  problems.onChange = [&] {
    const auto lines = problems.lines();
    told.push_back(lines.empty() ? "-" : lines.front() + " (" + std::to_string(lines.size()) + ")");
  };
  problems.set("listen", {"a", "b"});
  problems.set("shelf", {"c"});
  problems.set("listen", {"a", "b"});  // the same: nothing
  problems.set("listen", {"d"});
  problems.set("other", {});  // nothing to clear
  problems.set("listen", {});
  problems.set("shelf", {});
  EXPECT_EQ(told, (Words{"a (2)", "a (3)", "d (2)", "c (1)", "-"}));
  EXPECT_TRUE(problems.empty());
}

TEST_F(AppDelegateTest, TheLockStateAtLaunchAndItsChangesReachTheSession) {
  lock->inner.set(true);
  launch();
  // Before any change was signalled.
  EXPECT_TRUE(sessionLocked());
  lock->inner.set(false);
  harness.timeline->runDue();
  EXPECT_FALSE(sessionLocked());
  lock->inner.set(true);
  harness.timeline->runDue();
  EXPECT_TRUE(sessionLocked());
}

TEST_F(AppDelegateTest, KeepAwakeHoldsOneAssertionAtMostAndTheStopGivesEverythingBack) {
  launch();
  EXPECT_TRUE(power->inner.calls().empty());
  defaults()->set(AppDelegate::keepAwakeKey, true);
  delegate->applyKeepAwake();
  delegate->applyKeepAwake();
  ASSERT_EQ(power->inner.held().size(), 1u);
  EXPECT_EQ(power->inner.held().begin()->second,
            std::make_pair(platform::PowerAssertionKind::preventUserIdleSystemSleep,
                           std::string("Tavrin Veru keeps the Mac reachable")));
  defaults()->set(AppDelegate::keepAwakeKey, false);
  delegate->applyKeepAwake();
  delegate->applyKeepAwake();
  EXPECT_EQ(power->inner.calls(),
            (Words{"create PreventUserIdleSystemSleep Tavrin Veru keeps the Mac reachable", "release 1"}));

  // The display stays on while a device is connected.
  defaults()->set(AppDelegate::keepAwakeKey, true);
  delegate->applyKeepAwake();
  delegate->statusChanged(ServerStatus{ServerStatus::Connected{"127.0.0.1", "Ada's iPad"}});
  delegate->statusChanged(ServerStatus{ServerStatus::Connected{"127.0.0.1", "Ada's iPad"}});
  EXPECT_EQ(power->inner.held().size(), 2u);
  delegate->stop();
  EXPECT_TRUE(power->inner.held().empty());
  // Nothing is taken after the stop.
  delegate->statusChanged(ServerStatus{ServerStatus::Connected{"127.0.0.1", {}}});
  delegate->applyKeepAwake();
  EXPECT_TRUE(power->inner.held().empty());
}

TEST_F(AppDelegateTest, ADisconnectGivesTheDisplayAssertionBack) {
  launch();
  delegate->statusChanged(ServerStatus{ServerStatus::Connected{"127.0.0.1", {}}});
  ASSERT_EQ(power->inner.held().size(), 1u);
  EXPECT_EQ(power->inner.held().begin()->second.second, "Tavrin connected");
  delegate->statusChanged(ServerStatus{});
  EXPECT_TRUE(power->inner.held().empty());
}

TEST_F(AppDelegateTest, CallbacksOfAGoneDelegateGiveTheirFixedAnswers) {
  launch();
  auto connected = AppDelegate::isConnectedCallback(delegate);
  auto connection = AppDelegate::connectionStringCallback(delegate);
  EXPECT_FALSE(connected());
  delegate->statusChanged(ServerStatus{ServerStatus::Connected{"127.0.0.1", {}}});
  EXPECT_TRUE(connected());
  delegate->stop();
  delegate.reset();
  EXPECT_FALSE(connected());
  EXPECT_EQ(connection(), std::nullopt);
}

}  // namespace
}  // namespace qel::app
