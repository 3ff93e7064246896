// The settings pages' plain models on a manual main queue, defaults in
// memory and stand-ins for what they read: a switch writes its setting and
// nothing else, a setting written anywhere is what the page shows next, and
// a button reaches the service it was made with.
#include "app/settings/settings_page_models.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/fake/defaults.h"
#include "platform/fake/login_item.h"

namespace qel::app {
namespace settings_page_models_test {

struct PagesRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<platform::fake::LoginItem> login = std::make_shared<platform::fake::LoginItem>();
  std::shared_ptr<GeneralPage> general = GeneralPage::make({main, defaults, login});
  std::shared_ptr<SoundAndLockPage> sound = SoundAndLockPage::make({main, defaults});
  std::vector<PeerRow> peers;
  std::vector<std::string> calls;
  std::vector<std::function<void(std::optional<tavrin::WakeRefusal>)>> probes;
  std::shared_ptr<PeersPage> peersPage = PeersPage::make(
      {main, defaults, [this] { return peers; }, [this](const std::string& id) { calls.push_back("remove " + id); },
       [this](std::function<void(std::optional<tavrin::WakeRefusal>)> answer) { probes.push_back(answer); }});
  bool local = false;
  std::shared_ptr<TestingPage> testing = TestingPage::make(
      {main, [this] { return local; }, [this](bool allowed) { calls.push_back(allowed ? "local:1" : "local:0"); }});
};

// Each page's switch, over the setting it writes.
TEST(SettingsPageModels, EachSwitchWritesItsSettingAndShowsWhatIsWrittenElsewhere) {
  struct Case {
    const char* what;
    std::function<SettingBinding<bool>(PagesRig&)> binding;
    const settings::Boolean& setting;
    const char* line;
  };
  const Case cases[] = {
      {"awake", [](PagesRig& rig) { return rig.general->awake(); }, settings::keepAwake, nullptr},
      {"mute", [](PagesRig& rig) { return rig.sound->mute(); }, settings::muteMacWhileSending, nullptr},
      {"curtain", [](PagesRig& rig) { return rig.sound->curtainAllowed(); }, settings::curtainAllowed,
       "curtain allowed: "},
      {"wake", [](PagesRig& rig) { return rig.peersPage->wakeAllowed(); }, settings::wakeAllowed, "wake allowed: "},
  };
  for (const auto& c : cases) {
    PagesRig rig;
    tavrin::LogCapture log;
    tavrin::OnManualQueue onMain(*rig.main);
    auto binding = c.binding(rig);
    const bool shown = binding.get();
    EXPECT_EQ(shown, c.setting.whenAbsent) << c.what;
    binding.set(!shown);
    EXPECT_EQ(binding.get(), !shown) << c.what;
    EXPECT_EQ(rig.defaults->boolean(c.setting.key), !shown) << c.what;
    if (c.line) {
      EXPECT_TRUE(log.contains(std::string(c.line) + (shown ? "false" : "true"))) << c.what;
    }
    rig.main->runDue();
    EXPECT_EQ(binding.get(), !shown) << c.what;
    // Nothing else was called.
    EXPECT_TRUE(rig.calls.empty()) << c.what;
    EXPECT_EQ(rig.login->changes, 0) << c.what;
  }
  // Written by another thread: the page follows on the main queue.
  PagesRig rig;
  int published = 0;
  auto listening = rig.sound->listen([&] { ++published; });
  std::thread([&] { settings::muteMacWhileSending.write(rig.defaults.get(), false); }).join();
  EXPECT_EQ(published, 0);
  rig.main->runDue();
  EXPECT_EQ(published, 1);
  tavrin::OnManualQueue onMain(*rig.main);
  EXPECT_FALSE(rig.sound->state().mute);
}

// The lock choice: a text setting whose other words read automatic.
TEST(SettingsPageModels, TheLockChoiceFollowsItsSettingAndOtherWordsReadAutomatic) {
  PagesRig rig;
  tavrin::LogCapture log;
  tavrin::OnManualQueue onMain(*rig.main);
  auto lock = rig.sound->lockAfter();
  lock.set(LockAfter::never);
  EXPECT_EQ(settings::lockAfterPhoneGoes.read(rig.defaults.get()), "never");
  EXPECT_TRUE(log.contains("lock after the phone goes: never"));
  EXPECT_EQ(SoundAndLockPage::lockNote(lock.get()), "切れてもパソコンはそのままです。");
  settings::lockAfterPhoneGoes.write(rig.defaults.get(), std::string("always"));
  EXPECT_EQ(lock.get(), LockAfter::always);
  settings::lockAfterPhoneGoes.write(rig.defaults.get(), std::string("ALWAYS"));
  EXPECT_EQ(lock.get(), LockAfter::automatic);
  rig.defaults->set(settings::keepAwake.key, std::string("yes"));  // the wrong type reads as absent
  EXPECT_FALSE(rig.general->state().awake);
}

// A change that does not take: the page moves at once and the queued
// reload shows the truth again; a binding outliving its page does nothing.
TEST(SettingsPageModels, ARefusedLoginChangeIsLoggedAndTheReloadShowsTheTruth) {
  PagesRig rig;
  tavrin::LogCapture log;
  tavrin::OnManualQueue onMain(*rig.main);
  int published = 0;
  auto listening = rig.general->listen([&] { ++published; });
  rig.login->refusal = "no autostart folder";
  auto login = rig.general->login();
  login.set(true);
  EXPECT_TRUE(login.get());
  EXPECT_EQ(published, 1);
  EXPECT_TRUE(log.contains("login item change failed: no autostart folder"));
  rig.main->runDue();
  EXPECT_FALSE(login.get());
  EXPECT_EQ(published, 2);

  rig.login->refusal.reset();
  login.set(true);
  rig.main->runDue();
  EXPECT_TRUE(rig.login->on);
  EXPECT_TRUE(login.get());
  EXPECT_EQ(published, 3);
  // This build has no updater: the switch reads off whatever is set.
  rig.general->autoUpdate().set(true);
  rig.main->runDue();
  EXPECT_FALSE(rig.general->state().autoUpdate);

  listening.reset();
  rig.general.reset();
  login.set(false);
  EXPECT_FALSE(login.get());
  EXPECT_TRUE(rig.login->on);
}

TEST(SettingsPageModels, ThePeersPageListsRemovesAndFollowsTheOtherHosts) {
  PagesRig rig;
  tavrin::OnManualQueue onMain(*rig.main);
  EXPECT_TRUE(rig.peersPage->state().peers.empty());
  rig.peers = {{"veru-1", "書斎", true}, {"veru-2", "居間", false}};
  // The kit's event reads the list again on the next turn.
  static_cast<HostEvents&>(*rig.peersPage).peersChanged();
  EXPECT_TRUE(rig.peersPage->state().peers.empty());
  rig.main->runDue();
  EXPECT_EQ(rig.peersPage->state().peers, rig.peers);
  EXPECT_EQ(PeersPage::peerLine(true), "つながっています");
  EXPECT_EQ(PeersPage::peerLine(false), "つながっていません");
  rig.peers.erase(rig.peers.begin());
  rig.peersPage->remove("veru-1");
  EXPECT_EQ(rig.calls, std::vector<std::string>{"remove veru-1"});
  EXPECT_EQ(rig.peersPage->state().peers.size(), 1u);
}

TEST(SettingsPageModels, TheLocalNetworkCheckGivesThreeTextsEvenOnceThePageIsGone) {
  PagesRig rig;
  tavrin::OnManualQueue onMain(*rig.main);
  std::vector<std::optional<std::string>> answers;
  for (int i = 0; i < 3; ++i)
    rig.peersPage->checkLocalNetwork([&](std::optional<std::string> text) { answers.push_back(text); });
  EXPECT_TRUE(answers.empty());
  rig.peersPage.reset();
  ASSERT_EQ(rig.probes.size(), 3u);
  rig.probes[0](std::nullopt);
  rig.probes[1](tavrin::WakeRefusal::denied);
  rig.probes[2](tavrin::WakeRefusal::noNetwork);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], std::nullopt);
  EXPECT_EQ(
      answers[1],
      "合図を送れませんでした。ファイアウォールなどが、同じネットワークへの送信を止めていないか確かめてください。");
  EXPECT_EQ(answers[2], "家のネットワークが見つかりません。");
  // Without a probe the check answers at once: no network.
  auto alone = PeersPage::make({rig.main, nullptr, {}, {}, {}});
  alone->checkLocalNetwork([&](std::optional<std::string> text) { answers.push_back(text); });
  EXPECT_EQ(answers.back(), "家のネットワークが見つかりません。");
}

TEST(SettingsPageModels, ButtonsAndTheTestingSwitchReachTheirServicesAndNothingOnceGone) {
  auto main = tavrin::ManualQueue::make("main");
  tavrin::OnManualQueue onMain(*main);
  std::vector<std::string> calls;
  auto passphrase = PassphrasePage::make({main, [&] { calls.push_back("regenerate"); }});
  bool screen = false;
  auto permissions =
      PermissionsPage::make({main, [&] { return screen; }, [] { return true; }, [&] { calls.push_back("screen"); },
                             [&] { calls.push_back("input"); }, [&] { calls.push_back("guide"); }});
  EXPECT_FALSE(permissions->state().screenAllowed);
  EXPECT_TRUE(permissions->state().inputAllowed);
  screen = true;
  permissions->reload();
  EXPECT_TRUE(permissions->state().screenAllowed);
  passphrase->regenerate();
  permissions->openScreenSettings();
  permissions->openAccessibilitySettings();
  permissions->openGuide();
  EXPECT_EQ(calls, (std::vector<std::string>{"regenerate", "screen", "input", "guide"}));

  bool local = false;
  auto testing = TestingPage::make({main, [&] { return local; }, [&](bool allowed) { local = allowed; }});
  auto binding = testing->local();
  binding.set(true);
  EXPECT_TRUE(local);
  testing.reset();
  binding.set(false);
  EXPECT_TRUE(local);
  // Pages made without services show their placeholders and do nothing.
  auto bare = PermissionsPage::make({main, {}, {}, {}, {}, {}});
  bare->openGuide();
  EXPECT_FALSE(bare->state().screenAllowed || bare->state().inputAllowed);
  EXPECT_EQ(calls.size(), 4u);
}

}  // namespace settings_page_models_test
}  // namespace qel::app
