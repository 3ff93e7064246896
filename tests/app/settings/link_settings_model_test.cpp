// The settings model without Qt: the stored page, reloads, bindings and the
// closures' defaults, on a manual main queue and defaults in memory.
#include "app/settings/link_settings_model.h"

#include <gtest/gtest.h>

#include "app/settings/link_settings_texts.h"
#include "core/manual_queue.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/fake/defaults.h"

namespace qel::app {
namespace link_settings_model_test {

using State = LinkSettingsModel::State;

struct ModelRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<LinkSettingsModel> model;
  // What the owner's read reports.
  State truth;
  std::vector<LinkSetting> changes;
  int published = 0;
  std::shared_ptr<LinkSettingsModel::Listener> listening;

  std::shared_ptr<LinkSettingsModel> make() {
    model = LinkSettingsModel::make(main, defaults);
    model->read = [this] { return truth; };
    model->change = [this](const LinkSetting& setting) { changes.push_back(setting); };
    listening = model->listen([this] { ++published; });
    return model;
  }
};

TEST(LinkSettingsModelTest, OpensOnTheStoredPageOnlyWhenItNamesOneExactly) {
  struct Case {
    std::optional<platform::DefaultsValue> stored;
    LinkSettingsPage opens;
  };
  const Case cases[] = {
      {std::nullopt, LinkSettingsPage::general},
      {std::string(), LinkSettingsPage::general},
      {std::string("Clipboard"), LinkSettingsPage::general},
      {std::string("settings"), LinkSettingsPage::general},
      {true, LinkSettingsPage::general},
      {int64_t(2), LinkSettingsPage::general},
      {std::string("clipboard"), LinkSettingsPage::clipboard},
      {std::string("soundAndLock"), LinkSettingsPage::soundAndLock},
  };
  for (const auto& test : cases) {
    ModelRig rig;
    if (test.stored) rig.defaults->set(settings::settingsPage.key, *test.stored);
    const auto before = rig.defaults->stored(settings::settingsPage.key);
    EXPECT_EQ(rig.make()->page(), test.opens);
    // Opening writes nothing back.
    EXPECT_EQ(rig.defaults->stored(settings::settingsPage.key), before);
  }
}

TEST(LinkSettingsModelTest, AChosenPageIsStoredAndANewModelOpensOnIt) {
  ModelRig rig;
  auto model = rig.make();
  model->setPage(LinkSettingsPage::permissions);
  EXPECT_EQ(rig.defaults->string(settings::settingsPage.key), "permissions");
  EXPECT_EQ(rig.published, 1);
  EXPECT_EQ(LinkSettingsModel::make(rig.main, rig.defaults)->page(), LinkSettingsPage::permissions);
}

TEST(LinkSettingsModelTest, TheHiddenPageStaysOpenWhileUnlistedAndIsListedLast) {
  ModelRig rig;
  rig.defaults->set(settings::settingsPage.key, std::string("testing"));
  auto model = rig.make();
  EXPECT_EQ(model->page(), LinkSettingsPage::testing);
  EXPECT_FALSE(model->showsTesting());
  EXPECT_EQ(model->pages().size(), 6u);
  model->reload();
  EXPECT_EQ(model->page(), LinkSettingsPage::testing);
  model->setShowsTesting(true);
  ASSERT_EQ(model->pages().size(), 7u);
  EXPECT_EQ(model->pages().back(), LinkSettingsPage::testing);
}

TEST(LinkSettingsModelTest, AReloadPublishesOnlyADifferentState) {
  ModelRig rig;
  auto model = rig.make();
  model->reload();
  EXPECT_EQ(rig.published, 0);
  rig.truth.peers = {{"veru-1", "書斎のパソコン", true}};
  model->reload();
  EXPECT_EQ(rig.published, 1);
  EXPECT_EQ(model->state().peers, rig.truth.peers);
  model->reload();
  EXPECT_EQ(rig.published, 1);
  // Each field counts: a folder, a hot key's name, a peer's live flag.
  for (auto change : std::initializer_list<std::function<void(State&)>>{
           [](State& s) { s.saveFolder = "/srv/saved"; }, [](State& s) { s.hotKey.keyName = "B"; },
           [](State& s) { s.peers[0].live = false; }, [](State& s) { s.lockAfter = LockAfter::never; }}) {
    change(rig.truth);
    const int before = rig.published;
    model->reload();
    EXPECT_EQ(rig.published, before + 1);
    EXPECT_EQ(model->state(), rig.truth);
  }
}

TEST(LinkSettingsModelTest, LocalConnectionsListTheTestingPageAndNothingUnlistsIt) {
  ModelRig rig;
  auto model = rig.make();
  model->reload();
  EXPECT_FALSE(model->showsTesting());
  model->setShowsTesting(true);
  model->reload();
  EXPECT_TRUE(model->showsTesting()) << "a reload with local off leaves it";
  model->setShowsTesting(false);
  rig.truth.local = true;
  for (int i = 0; i < 3; ++i) {
    model->reload();
    EXPECT_TRUE(model->showsTesting());
    model->setShowsTesting(false);
    model->reload();
    EXPECT_TRUE(model->showsTesting());
  }
}

TEST(LinkSettingsModelTest, ABindingMovesTheStateAtOnceAndTheQueuedReloadShowsTheTruth) {
  ModelRig rig;
  auto model = rig.make();
  auto login = model->binding<bool>(&State::login, [](bool on) { return LinkSetting(link_setting::Login{on}); });
  EXPECT_FALSE(login.get());
  // The owner cannot register the login item: read keeps saying false.
  login.set(true);
  EXPECT_TRUE(login.get());
  EXPECT_TRUE(model->state().login);
  EXPECT_EQ(rig.published, 1);
  ASSERT_EQ(rig.changes.size(), 1u);
  EXPECT_EQ(std::get<link_setting::Login>(rig.changes[0]), link_setting::Login{true});
  rig.main->runDue();
  EXPECT_FALSE(model->state().login);
  EXPECT_EQ(rig.published, 2);
  EXPECT_EQ(rig.changes.size(), 1u);

  // A change that takes: the reload finds the same state and publishes nothing.
  auto lock = model->binding<LockAfter>(
      &State::lockAfter, [](LockAfter choice) { return LinkSetting(link_setting::LockAfterChoice{choice}); });
  model->change = [&](const LinkSetting& setting) {
    rig.changes.push_back(setting);
    rig.truth.lockAfter = std::get<link_setting::LockAfterChoice>(setting).value;
  };
  lock.set(LockAfter::always);
  EXPECT_EQ(model->state().lockAfter, LockAfter::always);
  EXPECT_EQ(LinkSettingsTexts::lockNote(model->state().lockAfter), "切れたら、いつもパソコンをロックします。");
  rig.main->runDue();
  EXPECT_EQ(model->state().lockAfter, LockAfter::always);
  EXPECT_EQ(rig.published, 3);
  EXPECT_EQ(rig.changes.size(), 2u);

  // A binding outliving its model does nothing.
  model.reset();
  rig.model.reset();
  login.set(true);
  EXPECT_FALSE(login.get());
  rig.main->runDue();
}

TEST(LinkSettingsModelTest, AModelWithoutClosuresShowsThePlaceholderAndItsCheckAnswersAtOnce) {
  auto main = tavrin::ManualQueue::make("main");
  auto model = LinkSettingsModel::make(main, nullptr);
  model->reload();
  const State placeholder;
  EXPECT_EQ(model->state(), placeholder);
  EXPECT_TRUE(placeholder.mute && placeholder.notify && placeholder.autoUpdate && placeholder.curtainAllowed &&
              placeholder.wakeAllowed);
  EXPECT_EQ(placeholder.hotKey, ShelfHotKeyChoice::defaultChoice());
  EXPECT_EQ(model->page(), LinkSettingsPage::general);
  int answers = 0;
  std::optional<std::string> answer = "not yet";
  model->checkLocalNetwork([&](std::optional<std::string> problem) {
    ++answers;
    answer = problem;
  });
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_EQ(LinkSettingsTexts::localNetworkNote(answer), "使えます");
  // Every other default is callable and does nothing.
  model->change(link_setting::Local{true});
  model->regenerate();
  model->chooseSaveFolder();
  model->pauseHotKey(true);
  model->openScreenSettings();
  model->openAccessibilitySettings();
  model->openGuide();
  model->removePeer("veru-1");
  model->setPage(LinkSettingsPage::peers);  // no defaults: nothing stored
  EXPECT_EQ(model->page(), LinkSettingsPage::peers);
}

TEST(LinkSettingsModelTest, ThePagesInOrderWithTheirFacts) {
  const char* raws[] = {"general", "soundAndLock", "clipboard", "peers", "passphrase", "permissions", "testing"};
  ASSERT_EQ(linkSettingsPages().size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    const auto& line = linkSettingsPages()[i];
    EXPECT_EQ(line.raw, raws[i]);
    EXPECT_EQ(linkSettingsPage(raws[i]), line.page);
    EXPECT_EQ(line.alwaysListed, line.page != LinkSettingsPage::testing);
  }
  EXPECT_EQ(facts(LinkSettingsPage::testing).title, "テスト用");
  EXPECT_EQ(facts(LinkSettingsPage::soundAndLock).symbol, "speaker.wave.2.fill");
}

}  // namespace link_settings_model_test
}  // namespace qel::app
