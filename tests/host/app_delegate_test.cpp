#include "host/app_delegate.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/manual_queue.h"
#include "core/wire_coding.h"
#include "host/kit_settings.h"
#include "hostkit/api/settings_catalogue.h"
#include "hostkit/session/device_session.h"
#include "hostkit/session/mac_quiet.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/session_relays.h"
#include "hostkit/session/token_store.h"
#include "hostkit/shelf/file_notice_sender.h"
#include "platform/fake/lock_state.h"
#include "platform/fake/power_assertions.h"
#include "tests/support/host_kit_harness.h"
#include "tests/support/host_kit_inspector.h"

namespace qel::app {
namespace app_delegate_test {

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
  // With this run's identity and peers, as the application loads them.
  tavrin::test::HostKitHarness harness{{}, {}, [](HostKit::Services& services) {
                                         services.peers = HostKit::loadPeers(*services.environment, services.clock);
                                       }};
  std::shared_ptr<Trace> trace = std::make_shared<Trace>();
  std::shared_ptr<TracedLock> lock = std::make_shared<TracedLock>(trace);
  std::shared_ptr<TracedPower> power = std::make_shared<TracedPower>(trace);
  std::function<void()> screensNotified;
  std::shared_ptr<AppDelegate> delegate;
  std::optional<std::string> link;
  Words ran;
  std::vector<LaunchStep> contributed;
  std::shared_ptr<KitSettings> kitSettings;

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
    services.desktop.lockState = lock;
    services.desktop.power = power;
    services.desktop.watchScreens = [this](std::function<void()> notified) {
      trace->lines.push_back("screens watched");
      screensNotified = std::move(notified);
    };
    delegate = AppDelegate::make(std::move(services));
    kitSettings = KitSettings::make(harness.queues.main, defaults(), harness.kit);
    delegate->contribute(kitSettings->launchSteps());
    delegate->contribute(std::move(contributed));
    ran = delegate->launch([this](const std::string& text) { link = text; });
    harness.timeline->runDue();
  }

  bool sessionLocked() { return tavrin::test::HostKitInspector::session(*harness.kit)->locked(); }
};

TEST_F(AppDelegateTest, TheLaunchRunsItsStepsAndThoseOfOthersInOrder) {
  Words order;
  for (const auto step : AppDelegate::launchOrder()) order.emplace_back(nameOf(step));
  EXPECT_EQ(order, (Words{"emptyDropFolder",
                          "rememberSavedToken",
                          "startUpdater",
                          "relabelSavedSecret",
                          "giveMacSoundBack",
                          "giveBackInput",
                          "registerSettingDefaults",
                          "applyMute",
                          "startArrivalNotices",
                          "makeHotKey",
                          "buildMenu",
                          "acceptDrops",
                          "checkProblem",
                          "startProblemTimer",
                          "updateIcon",
                          "startServer",
                          "startPeerLinks",
                          "startWidgetFeed",
                          "startFileNotices",
                          "applyShelfSettings",
                          "watchLockState",
                          "watchDisplays",
                          "applyKeepAwake",
                          "answerLaunches",
                          "registerLinkHandler",
                          "openGuideIfFirstRun"}));

  // What the stand-ins saw: the server listens before the watchers report,
  // and keep-awake comes last. Another controller's step runs at its place.
  defaults()->set(settings::keepAwake.key, true);
  lock->inner.set(true);
  contributed.push_back({LaunchStepId::giveBackInput, [this] { trace->lines.push_back("input given back"); }});
  launch();
  EXPECT_TRUE(link);
  EXPECT_EQ(ran, (Words{"rememberSavedToken", "startUpdater", "relabelSavedSecret", "giveMacSoundBack", "giveBackInput",
                        "registerSettingDefaults", "applyMute", "startServer", "startPeerLinks", "startFileNotices",
                        "applyShelfSettings", "watchLockState", "watchDisplays", "applyKeepAwake"}));
  EXPECT_EQ(trace->lines.front(), "input given back");
  trace->lines.erase(trace->lines.begin());
  EXPECT_EQ(trace->lines, (Words{"lock watched", "lock read", "screens watched", "assertion taken"}));
  EXPECT_FALSE(delegate->hadSavedToken());
}

TEST_F(AppDelegateTest, SettingsGetTheirDefaultsAndTheMuteReachesTheCapture) {
  defaults()->set(settings::wakeAllowed.key, false);
  launch();
  EXPECT_TRUE(defaults()->isTrue(settings::curtainAllowed.key));
  EXPECT_FALSE(defaults()->isTrue(settings::wakeAllowed.key));  // the user's choice stands
  EXPECT_TRUE(defaults()->isTrue(settings::muteMacWhileSending.key));
  EXPECT_FALSE(defaults()->stored(settings::curtainAllowed.key));  // registered, never stored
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

  // The user's switch is the setting alone: the kit follows it.
  leaveMuted();
  settings::muteMacWhileSending.write(defaults().get(), true);
  harness.timeline->runDue();
  EXPECT_EQ(outputs.mutedNow(3), true);
  settings::muteMacWhileSending.write(defaults().get(), false);
  harness.timeline->runDue();
  EXPECT_EQ(outputs.mutedNow(3), false);
}

// The shelf's three choices reach the kit's shelf at launch and at every
// write, whoever writes them; an empty folder is none.
TEST_F(AppDelegateTest, TheShelfChoicesReachTheShelfAtLaunchAndAtEachWrite) {
  settings::shelfAsksEachTime.write(defaults().get(), true);
  settings::shelfSaveFolder.write(defaults().get(), std::string());
  launch();
  auto shelf = harness.kit->shelfAccess();
  EXPECT_EQ(shelf->choices(), (api::ShelfAccess::Choices{true, std::nullopt, true}));
  settings::shelfKeepsNothingFromThisMac.write(defaults().get(), true);
  settings::shelfSaveFolder.write(defaults().get(), std::string("/srv/saved"));
  settings::shelfAsksEachTime.write(defaults().get(), false);
  harness.timeline->runDue();
  EXPECT_EQ(shelf->choices(), (api::ShelfAccess::Choices{false, std::filesystem::path("/srv/saved"), false}));
  settings::shelfSaveFolder.writeOrRemove(defaults().get(), std::nullopt);
  harness.timeline->runDue();
  EXPECT_EQ(shelf->choices().saveFolder, std::nullopt);
}

TEST_F(AppDelegateTest, TheSessionsLockRequestLocksTheScreen) {
  launch();
  tavrin::LogCapture log;
  // As the session asks: through the kit's events.
  harness.queues.server->post([&] {
    tavrin::test::HostKitInspector::session(*harness.kit)->tell([](HostEvents& events) { events.lockRequested(); });
  });
  harness.timeline->runDue();
  EXPECT_EQ(harness.environment->fakeLocker->calls(), Words{"immediate"});
  EXPECT_EQ(log.lines(), Words{"lock: locked this computer (0)"});
}

TEST_F(AppDelegateTest, WhereTheKitCouldNotListenIsAProblemUntilItListens) {
  launch();
  // As the kit tells every observer.
  HostEvents& events = *delegate;
  int changes = 0;
  const auto heard = delegate->problems().listen([&] { ++changes; });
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
  const auto heard = problems.listen([&] {
    const auto lines = problems.lines();
    told.push_back(lines.empty() ? "-" : lines.front() + " (" + std::to_string(lines.size()) + ")");
  });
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
  // Written by anyone: the delegate follows the key.
  settings::keepAwake.write(defaults().get(), true);
  harness.timeline->runDue();
  delegate->applyKeepAwake();
  ASSERT_EQ(power->inner.held().size(), 1u);
  EXPECT_EQ(power->inner.held().begin()->second,
            std::make_pair(platform::PowerAssertionKind::preventUserIdleSystemSleep,
                           std::string("Tavrin Veru keeps this computer reachable")));
  settings::keepAwake.write(defaults().get(), false);
  harness.timeline->runDue();
  delegate->applyKeepAwake();
  EXPECT_EQ(power->inner.calls(),
            (Words{"create PreventUserIdleSystemSleep Tavrin Veru keeps this computer reachable", "release 1"}));

  // The display stays on while a device is connected.
  defaults()->set(settings::keepAwake.key, true);
  delegate->applyKeepAwake();
  delegate->statusChanged(ServerStatus{ServerStatus::Connected{"127.0.0.1", "Ada's iPad"}});
  delegate->statusChanged(ServerStatus{ServerStatus::Connected{"127.0.0.1", "Ada's iPad"}});
  EXPECT_EQ(power->inner.held().size(), 2u);
  delegate->stop();
  EXPECT_TRUE(power->inner.held().empty());
  // Nothing is taken after the stop.
  delegate->statusChanged(ServerStatus{ServerStatus::Connected{"127.0.0.1", {}}});
  settings::keepAwake.write(defaults().get(), false);
  settings::keepAwake.write(defaults().get(), true);
  harness.timeline->runDue();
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

// The launch gives a token an earlier build saved under another label the
// label of this one.
TEST_F(AppDelegateTest, TheLaunchRelabelsASavedToken) {
  harness.environment->fakeKeychain()->seed(
      {TokenStore::service, TokenStore::account, std::string("Old Name"), tavrin::Bytes(32, 'A')});
  tavrin::LogCapture log;
  launch();
  const auto item = harness.environment->fakeKeychain()->peek(TokenStore::service, TokenStore::account);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->label, std::optional<std::string>(TokenStore::label));
  EXPECT_EQ(item->data, tavrin::Bytes(32, 'A'));
  EXPECT_TRUE(log.contains("keychain item renamed"));
  EXPECT_TRUE(delegate->hadSavedToken());
}

// A device's push registration on its shelf connection reaches the one
// file-notice sender the launch made, which keeps the phone in the keychain.
TEST_F(AppDelegateTest, TheLaunchHandsTheFileNoticeSenderToTheShelfConnections) {
  launch();
  tavrin::LogCapture log;
  auto client = harness.environment->network->connect("127.0.0.1", "127.0.0.1");
  client->start(harness.queues.server, {});
  harness.timeline->runDue();
  harness.say(client, tavrin::ClientMessage::ShelfHello{harness.token()});
  const std::string pushToken(64, 'a');
  const std::string key = tavrin::base64::encode(tavrin::Bytes(32, 7));
  harness.say(client, tavrin::ClientMessage::ShelfNotify{pushToken, key, false, true, std::nullopt});
  EXPECT_TRUE(log.contains("file notice: phone registered (1)"));
  const auto stored =
      harness.environment->fakeKeychain()->peek(platform::Paths::bundleIdentifier, FileNoticeSender::account);
  ASSERT_TRUE(stored);
  const auto phones = tavrin::wire::parse(std::string(stored->data.begin(), stored->data.end()));
  ASSERT_TRUE(phones && phones->is_array() && phones->size() == 1u);
  EXPECT_EQ((*phones)[0]["token"], pushToken);
}

}  // namespace app_delegate_test
}  // namespace qel::app
