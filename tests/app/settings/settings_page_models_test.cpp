// The settings pages' plain models over the real settings model and its
// applier, on a manual main queue and defaults in memory: a switch writes
// its setting and nothing else, and a setting written anywhere is what the
// page shows next.
#include "app/settings/settings_page_models.h"

#include <gtest/gtest.h>

#include "app/settings/settings_applier.h"
#include "core/manual_queue.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/fake/defaults.h"

namespace qel::app {
namespace settings_page_models_test {

struct PagesRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<LinkSettingsModel> model = LinkSettingsModel::make(main, defaults);
  std::shared_ptr<SettingsApplier> applier;
  int published = 0;
  std::shared_ptr<LinkSettingsModel::Listener> listening = model->listen([this] { ++published; });

  PagesRig() {
    SettingsApplier::Services services;
    services.main = main;
    services.defaults = defaults;
    applier = SettingsApplier::make(std::move(services));
    applier->buildSettings(model);
    model->reload();
  }
};

TEST(SettingsPageModels, EachSwitchWritesItsSettingAndShowsWhatIsWrittenElsewhere) {
  using Make = LinkSettingsModel::Binding<bool> (*)(const SettingsModelPtr&);
  struct Case {
    const char* what;
    Make binding;
    const settings::Boolean& setting;
  };
  const Case cases[] = {
      {"awake", &GeneralPage::awake, settings::keepAwake},
      {"mute", &SoundAndLockPage::mute, settings::muteMacWhileSending},
      {"curtain", &SoundAndLockPage::curtainAllowed, settings::curtainAllowed},
      {"wake", &PeersPage::wakeAllowed, settings::wakeAllowed},
  };
  for (const auto& c : cases) {
    PagesRig rig;
    auto binding = c.binding(rig.model);
    const bool shown = binding.get();
    EXPECT_EQ(shown, c.setting.whenAbsent) << c.what;
    binding.set(!shown);
    EXPECT_EQ(rig.defaults->boolean(c.setting.key), !shown) << c.what;
    rig.main->runDue();
    EXPECT_EQ(binding.get(), !shown) << c.what;

    // Another window, or another thread, writes it back: the page follows
    // on the main queue.
    const int before = rig.published;
    c.setting.write(rig.defaults.get(), shown);
    EXPECT_EQ(binding.get(), !shown) << c.what;
    rig.main->runDue();
    EXPECT_EQ(binding.get(), shown) << c.what;
    EXPECT_EQ(rig.published, before + 1) << c.what;
  }
}

// The lock choice, a text setting, and the save folder written by another
// window (as the clipboard window's save dialog does).
TEST(SettingsPageModels, TheLockChoiceAndTheSaveFolderFollowTheirSettings) {
  PagesRig rig;
  auto lock = SoundAndLockPage::lockAfter(rig.model);
  lock.set(LockAfter::never);
  EXPECT_EQ(settings::lockAfterPhoneGoes.read(rig.defaults.get()), "never");
  EXPECT_EQ(SoundAndLockPage::lockNote(lock.get()), "切れてもパソコンはそのままです。");
  settings::lockAfterPhoneGoes.write(rig.defaults.get(), std::string("always"));
  rig.main->runDue();
  EXPECT_EQ(lock.get(), LockAfter::always);

  settings::shelfSaveFolder.write(rig.defaults.get(), std::string("/srv/saved"));
  settings::shelfAsksEachTime.write(rig.defaults.get(), false);
  rig.main->runDue();
  EXPECT_EQ(rig.model->state().saveFolder, std::filesystem::path("/srv/saved"));
  EXPECT_FALSE(rig.model->state().asksEachTime);
  // A key the pages do not show draws nothing again.
  const int before = rig.published;
  settings::shelfPanelSide.write(rig.defaults.get(), std::string("files"));
  rig.main->runDue();
  EXPECT_EQ(rig.published, before);
}

TEST(SettingsPageModels, ButtonsCallTheModelsClosuresAndDoNothingOnceItIsGone) {
  PagesRig rig;
  std::vector<std::string> calls;
  rig.model->regenerate = [&] { calls.push_back("regenerate"); };
  rig.model->openScreenSettings = [&] { calls.push_back("screen"); };
  rig.model->openAccessibilitySettings = [&] { calls.push_back("input"); };
  rig.model->openGuide = [&] { calls.push_back("guide"); };
  rig.model->removePeer = [&](const std::string& id) { calls.push_back("remove " + id); };
  const std::vector<std::function<void()>> presses = {
      PassphrasePage::regenerate(rig.model), PermissionsPage::openScreenSettings(rig.model),
      PermissionsPage::openAccessibilitySettings(rig.model), PermissionsPage::openGuide(rig.model),
      PeersPage::remove(rig.model, "veru-1")};
  for (const auto& press : presses) press();
  EXPECT_EQ(calls, (std::vector<std::string>{"regenerate", "screen", "input", "guide", "remove veru-1"}));
  rig.listening.reset();
  rig.model.reset();
  for (const auto& press : presses) press();
  EXPECT_EQ(calls.size(), 5u);
}

}  // namespace settings_page_models_test
}  // namespace qel::app
