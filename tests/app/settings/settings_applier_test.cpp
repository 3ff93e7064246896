// The applier over door stand-ins: every change writes its setting and
// logs its line, and calls no service that owns the setting (the owner
// follows the key); the reader gives the state back.
#include "app/settings/settings_applier.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/fake/defaults.h"
#include "platform/fake/file_dialog.h"
#include "platform/fake/global_hot_key.h"
#include "platform/fake/login_item.h"
#include "tests/support/door_stand_ins.h"
#include "tests/support/peer_shelves_stand_in.h"
#include "tests/support/recording_alerts.h"

namespace qel::app {
namespace settings_applier_test {

using State = LinkSettingsModel::State;

struct ShelfStandIn final : tavrin::test::ShelfAccessBase {
  Choices held;
  std::filesystem::path downloads = "/home/user/Downloads";
  size_t unpinned = 0;
  std::vector<std::string> calls;

  Choices choices() override { return held; }
  void setKeepsThisMacsCopies(bool keeps) override { held.keepsThisMacsCopies = keeps; }
  void setChosenFolder(std::optional<std::filesystem::path> folder) override { held.saveFolder = std::move(folder); }
  void setAsksEachTime(bool asks) override { held.asksEachTime = asks; }
  std::filesystem::path downloadsFolder() override { return downloads; }
  std::filesystem::path saveFolder() override { return held.saveFolder.value_or(downloads); }
  size_t unpinnedCount(const std::optional<std::string>& fromKind) override {
    calls.push_back("count " + fromKind.value_or("any"));
    return unpinned;
  }
  size_t clearUnpinned(const std::optional<std::string>& fromKind) override {
    calls.push_back("clear " + fromKind.value_or("any"));
    return std::exchange(unpinned, 0);
  }
};

struct PairingStandIn final : tavrin::test::PairingBase {
  bool local = false;
  bool localAllowed() override { return local; }
  void setLocalAllowed(bool allowed) override { local = allowed; }
};

struct StatusStandIn final : tavrin::test::HostStatusBase {
  std::optional<tavrin::WakeRefusal> probeAnswer;
  std::vector<std::function<void()>> pending;
  bool preflightScreenCapture() override { return true; }
  void probeLocalNetwork(std::function<void(std::optional<tavrin::WakeRefusal>)> answer) override {
    // Answered later, as the kit does from its worker queue.
    pending.push_back([answer, refusal = probeAnswer] { answer(refusal); });
  }
};

struct ApplierRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread (the hot key and the alerts
  // check it).
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<ShelfStandIn> shelf = std::make_shared<ShelfStandIn>();
  std::shared_ptr<PairingStandIn> pairing = std::make_shared<PairingStandIn>();
  std::shared_ptr<StatusStandIn> status = std::make_shared<StatusStandIn>();
  std::shared_ptr<tavrin::test::PeerShelvesStandIn> peers = std::make_shared<tavrin::test::PeerShelvesStandIn>();
  std::shared_ptr<platform::fake::GlobalHotKey> key = std::make_shared<platform::fake::GlobalHotKey>();
  std::shared_ptr<ShelfHotKey> hotKey = ShelfHotKey::make(main, key, [] {});
  tavrin::test::RecordingAlerts recorded;
  std::vector<std::string> calls;
  std::shared_ptr<platform::fake::LoginItem> login = std::make_shared<platform::fake::LoginItem>();
  std::shared_ptr<platform::fake::FileDialog> dialog = std::make_shared<platform::fake::FileDialog>();
  uint64_t settingsWindow = 0;
  std::shared_ptr<LinkSettingsModel> model = LinkSettingsModel::make(main, defaults);
  std::shared_ptr<SettingsApplier> applier;
  tavrin::LogCapture log;

  ApplierRig() {
    SettingsApplier::Services services;
    services.main = main;
    services.defaults = defaults;
    services.shelf = shelf;
    services.peers = peers;
    services.pairing = pairing;
    services.status = status;
    services.hotKey = hotKey;
    services.alerts = recorded.make(main);
    services.loginItem = login;
    services.fileDialog = dialog;
    services.settingsWindow = [this] { return settingsWindow; };
    services.regenerate = [this] { calls.push_back("regenerate"); };
    services.openGuide = [this] { calls.push_back("openGuide"); };
    applier = SettingsApplier::make(std::move(services));
    applier->buildSettings(model);
    // The hot key follows its setting, as at launch.
    hotKey->follow(defaults);
  }
};

TEST(SettingsApplier, EachChangeWritesItsSettingAndCallsNoOwner) {
  const ShelfHotKeyChoice commandB{11, ShelfHotKeyChoice::command | ShelfHotKeyChoice::shift, "B"};
  struct Case {
    const char* what;
    LinkSetting setting;
    std::function<void(ApplierRig&)> check;
    const char* line;
  };
  const Case cases[] = {
      {"awake", link_setting::Awake{true},
       [](ApplierRig& rig) {
         EXPECT_EQ(rig.defaults->boolean(settings::keepAwake.key), true);
         EXPECT_TRUE(rig.calls.empty());
       },
       nullptr},
      {"lock after", link_setting::LockAfterChoice{LockAfter::never},
       [](ApplierRig& rig) { EXPECT_EQ(rig.defaults->string(settings::lockAfterPhoneGoes.key), "never"); },
       "lock after the phone goes: never"},
      {"local", link_setting::Local{true}, [](ApplierRig& rig) { EXPECT_TRUE(rig.pairing->local); }, nullptr},
      {"asks each time", link_setting::AsksEachTime{true},
       [](ApplierRig& rig) {
         EXPECT_EQ(rig.defaults->boolean(settings::shelfAsksEachTime.key), true);
         EXPECT_FALSE(rig.shelf->held.asksEachTime);
       },
       nullptr},
      {"notify", link_setting::Notify{false},
       [](ApplierRig& rig) { EXPECT_EQ(rig.defaults->boolean(settings::notifyArrivals.key), false); }, nullptr},
      {"hot key", link_setting::HotKey{commandB},
       [commandB](ApplierRig& rig) {
         EXPECT_EQ(rig.defaults->string(settings::shelfHotKeyCombo.key), commandB.text());
         // The hot key, following its key, registered it.
         EXPECT_EQ(rig.hotKey->current(), commandB);
         EXPECT_EQ(rig.key->held, (platform::fake::GlobalHotKey::Combination{11, commandB.modifiers}));
       },
       "shelf hot key: "},
      {"auto update", link_setting::AutoUpdate{true},
       [](ApplierRig& rig) {
         EXPECT_TRUE(rig.calls.empty());
         EXPECT_FALSE(rig.applier->read().autoUpdate);
       },
       nullptr},
      {"curtain", link_setting::CurtainAllowed{false},
       [](ApplierRig& rig) { EXPECT_EQ(rig.defaults->boolean(settings::curtainAllowed.key), false); },
       "curtain allowed: false"},
      {"wake", link_setting::WakeAllowed{false},
       [](ApplierRig& rig) { EXPECT_EQ(rig.defaults->boolean(settings::wakeAllowed.key), false); },
       "wake allowed: false"},
      {"login", link_setting::Login{true},
       [](ApplierRig& rig) {
         EXPECT_TRUE(rig.login->on);
         EXPECT_TRUE(rig.applier->read().login);
       },
       nullptr},
      {"keeps nothing", link_setting::ShelfKeepsNothing{true},
       [](ApplierRig& rig) {
         EXPECT_EQ(rig.defaults->boolean(settings::shelfKeepsNothingFromThisMac.key), true);
         EXPECT_TRUE(rig.shelf->held.keepsThisMacsCopies);
       },
       "shelf keeps this Mac's copies: false"},
  };
  for (const auto& c : cases) {
    ApplierRig rig;
    rig.model->change(c.setting);
    rig.main->runDue();
    c.check(rig);
    if (c.line) {
      EXPECT_TRUE(rig.log.contains(c.line)) << c.what;
    }
    // None of these asks anything.
    EXPECT_TRUE(rig.recorded.windows.empty()) << c.what;
  }
}

TEST(SettingsApplier, TheReaderGivesTheStoredStateAndTheFixedOneOnceTheApplierIsGone) {
  ApplierRig rig;
  rig.defaults->set(settings::lockAfterPhoneGoes.key, std::string("ALWAYS"));
  rig.defaults->set(settings::keepAwake.key, std::string("yes"));  // the wrong type reads as absent
  rig.peers->remotes = {{"veru-1", "書斎", true, {}}};
  rig.defaults->set(settings::shelfSaveFolder.key, std::string("/srv/saved"));
  rig.main->runDue();
  State state = rig.model->state();
  EXPECT_EQ(state.lockAfter, LockAfter::automatic);
  EXPECT_FALSE(state.awake);
  EXPECT_TRUE(state.mute);
  EXPECT_TRUE(state.screenAllowed);
  EXPECT_FALSE(state.inputAllowed);
  EXPECT_EQ(state.saveFolder, std::filesystem::path("/srv/saved"));
  EXPECT_EQ(state.peers, (std::vector<LinkSettingsModel::PeerRow>{{"veru-1", "書斎", true}}));
  EXPECT_EQ(state.hotKey, ShelfHotKeyChoice::defaultChoice());

  rig.applier.reset();
  EXPECT_EQ(rig.model->read(), SettingsApplier::fixedState());
  const State fixed = SettingsApplier::fixedState();
  EXPECT_TRUE(fixed.mute && fixed.notify && fixed.autoUpdate && fixed.curtainAllowed && fixed.wakeAllowed);
  EXPECT_FALSE(fixed.login || fixed.awake || fixed.local || fixed.screenAllowed || fixed.saveFolder);
  EXPECT_EQ(fixed.hotKey.text(), "9:6144:V");
  // The closures do nothing now.
  rig.model->change(link_setting::Awake{true});
  rig.model->regenerate();
  EXPECT_TRUE(rig.calls.empty());
}

TEST(SettingsApplier, TheDownloadsFolderCountsAsNoChosenFolder) {
  for (const char* downloads : {"/home/user/Downloads", "/home/user/Downloads/", "/home/user/x/../Downloads"}) {
    ApplierRig rig;
    rig.defaults->set(settings::shelfSaveFolder.key, std::string("/srv/old"));
    rig.shelf->held = {true, std::filesystem::path("/srv/old"), true};
    rig.defaults->set(settings::shelfAsksEachTime.key, true);
    rig.settingsWindow = 0x4a00003;
    rig.model->chooseSaveFolder();
    ASSERT_EQ(rig.dialog->folderRequests.size(), 1u);
    const auto& request = rig.dialog->folderRequests[0];
    EXPECT_EQ(request.message, "保存先のフォルダーを選んでください");
    EXPECT_EQ(request.prompt, "選ぶ");
    EXPECT_EQ(request.start, std::filesystem::path("/srv/old"));
    EXPECT_EQ(request.parentWindow, 0x4a00003u);
    ASSERT_TRUE(rig.dialog->answerFolder(std::filesystem::path(downloads)));
    EXPECT_EQ(rig.defaults->stored(settings::shelfSaveFolder.key), std::nullopt) << downloads;
    EXPECT_TRUE(rig.log.contains("shelf save folder: Downloads")) << downloads;
    EXPECT_EQ(rig.defaults->boolean(settings::shelfAsksEachTime.key), false);
    // Every ending reloads the window.
    EXPECT_EQ(rig.model->state().saveFolder, std::nullopt);
  }
  ApplierRig rig;
  rig.model->chooseSaveFolder();
  EXPECT_EQ(rig.dialog->folderRequests[0].parentWindow, 0u);
  EXPECT_EQ(rig.dialog->folderRequests[0].start, std::filesystem::path("/home/user/Downloads"));
  rig.dialog->answerFolder(std::filesystem::path("/srv/chosen"));
  EXPECT_EQ(rig.defaults->string(settings::shelfSaveFolder.key), "/srv/chosen");
  EXPECT_TRUE(rig.log.contains("shelf save folder: chosen"));
  EXPECT_EQ(rig.model->state().saveFolder, std::filesystem::path("/srv/chosen"));

  // Cancelling changes nothing.
  rig.model->chooseSaveFolder();
  rig.dialog->answerFolder(std::nullopt);
  EXPECT_EQ(rig.defaults->string(settings::shelfSaveFolder.key), "/srv/chosen");
  EXPECT_EQ(rig.model->state().saveFolder, std::filesystem::path("/srv/chosen"));
}

TEST(SettingsApplier, KeepingNothingAsksAboutTheUnpinnedCopiesOnlyWhenThereAreSome) {
  {
    ApplierRig rig;
    rig.model->change(link_setting::ShelfKeepsNothing{true});
    EXPECT_TRUE(rig.recorded.windows.empty());
  }
  struct Case {
    const char* what;
    std::function<void(tavrin::test::RecordedWindow&)> answer;
    bool cleared;
  };
  const Case cases[] = {
      {"消す", [](auto& window) { window.handlers.pressed(0); }, true},
      {"残す", [](auto& window) { window.handlers.pressed(1); }, false},
      {"Escape", [](auto& window) { EXPECT_TRUE(window.handlers.escape()); }, false},
  };
  for (const auto& c : cases) {
    ApplierRig rig;
    rig.shelf->unpinned = 3;
    rig.model->change(link_setting::ShelfKeepsNothing{true});
    ASSERT_EQ(rig.recorded.windows.size(), 1u) << c.what;
    const auto& content = rig.recorded.windows[0]->content;
    EXPECT_EQ(content.message, "今あるこのパソコンのコピー（3 件）も消しますか？");
    EXPECT_EQ(content.informative, "固定したものは残ります。");
    EXPECT_EQ(content.buttons, (std::vector<AlertContent::Button>{{"消す", false, true}, {"残す"}}));
    // Asking again while it is open fronts the open question.
    rig.model->change(link_setting::ShelfKeepsNothing{true});
    EXPECT_EQ(rig.recorded.windows.size(), 1u);
    EXPECT_EQ(rig.recorded.windows[0]->fronted, 2);
    c.answer(*rig.recorded.windows[0]);
    const std::vector<std::string> counted{"count mac", "count mac"};
    auto expected = counted;
    if (c.cleared) expected.push_back("clear mac");
    EXPECT_EQ(rig.shelf->calls, expected) << c.what;
    EXPECT_EQ(rig.defaults->boolean(settings::shelfKeepsNothingFromThisMac.key), true) << c.what;
  }
}

TEST(SettingsApplier, TheLocalNetworkCheckGivesThreeTexts) {
  ApplierRig rig;
  std::vector<std::optional<std::string>> answers;
  for (auto refusal : {std::optional<tavrin::WakeRefusal>(), std::optional(tavrin::WakeRefusal::denied),
                       std::optional(tavrin::WakeRefusal::noNetwork)}) {
    rig.status->probeAnswer = refusal;
    rig.model->checkLocalNetwork([&](std::optional<std::string> text) { answers.push_back(text); });
  }
  EXPECT_TRUE(answers.empty());
  // The check keeps no applier: it answers even after it went.
  rig.applier.reset();
  for (auto& answer : rig.status->pending) answer();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], std::nullopt);
  EXPECT_EQ(
      answers[1],
      "合図を送れませんでした。ファイアウォールなどが、同じネットワークへの送信を止めていないか確かめてください。");
  EXPECT_EQ(answers[2], "家のネットワークが見つかりません。");
}

TEST(SettingsApplier, PausingTheHotKeyGivesTheOldOneBackUnlessANewOneWasApplied) {
  ApplierRig rig;
  const platform::fake::GlobalHotKey::Combination old{9, ShelfHotKeyChoice::defaultChoice().modifiers};
  rig.model->pauseHotKey(true);
  EXPECT_EQ(rig.key->held, std::nullopt);
  rig.model->pauseHotKey(false);
  EXPECT_EQ(rig.key->held, old);
  EXPECT_TRUE(rig.key->press());

  rig.model->pauseHotKey(true);
  const ShelfHotKeyChoice commandB{11, ShelfHotKeyChoice::command, "B"};
  rig.model->change(link_setting::HotKey{commandB});
  rig.main->runDue();
  rig.model->pauseHotKey(false);
  ASSERT_TRUE(rig.key->held);
  EXPECT_EQ(rig.key->held->first, 11u);
}

TEST(SettingsApplier, AFailedLoginChangeIsLoggedOnlyAndOtherHostsQueueAReload) {
  ApplierRig rig;
  rig.login->refusal = "no autostart folder";
  rig.model->change(link_setting::Login{true});
  EXPECT_TRUE(rig.log.contains("login item change failed: no autostart folder"));
  EXPECT_FALSE(rig.applier->read().login);

  rig.peers->remotes = {{"veru-2", "居間", false, {}}};
  rig.applier->peersChanged();
  EXPECT_TRUE(rig.model->state().peers.empty());
  rig.main->runDue();
  EXPECT_EQ(rig.model->state().peers.size(), 1u);
}

}  // namespace settings_applier_test
}  // namespace qel::app
