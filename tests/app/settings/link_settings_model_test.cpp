// The settings window's model without Qt: the stored page, the listed
// pages, and the pages it composes, on a manual main queue and defaults in
// memory.
#include "app/settings/link_settings_model.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/settings/link_settings_texts.h"
#include "core/manual_queue.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/fake/defaults.h"

namespace qel::app {
namespace link_settings_model_test {

struct ModelRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  // What the testing page reads.
  bool local = false;
  std::shared_ptr<LinkSettingsModel> model;
  int published = 0;
  std::shared_ptr<LinkSettingsModel::Listener> listening;

  std::shared_ptr<LinkSettingsModel> make() {
    SettingsPageModels pages;
    pages.testing = TestingPage::make({main, [this] { return local; }, [this](bool allowed) { local = allowed; }});
    model = LinkSettingsModel::make(main, defaults, pages);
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

TEST(LinkSettingsModelTest, APageThatChangesIsToldOnAndAReloadTellsOnlyADifference) {
  ModelRig rig;
  auto model = rig.make();
  model->reload();
  EXPECT_EQ(rig.published, 0);
  // A setting written anywhere: its page reads it and the window hears it.
  settings::wakeAllowed.write(rig.defaults.get(), false);
  EXPECT_EQ(rig.published, 1);
  EXPECT_FALSE(model->models().peers->state().wakeAllowed);
  settings::shelfHotKeyCombo.write(rig.defaults.get(), std::string("off"));
  EXPECT_EQ(rig.published, 2);
  EXPECT_TRUE(model->models().clipboard->state().hotKey.isOff());
  model->reload();
  EXPECT_EQ(rig.published, 2);
  // A page made over the defaults alone shows the placeholder facts.
  EXPECT_FALSE(model->models().general->state().login);
  EXPECT_FALSE(model->models().permissions->state().screenAllowed);
  EXPECT_TRUE(model->models().peers->state().peers.empty());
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
  rig.local = true;
  for (int i = 0; i < 3; ++i) {
    model->reload();
    EXPECT_TRUE(model->showsTesting());
    model->setShowsTesting(false);
    model->reload();
    EXPECT_TRUE(model->showsTesting());
  }
  // The switch itself lists it at once.
  ModelRig other;
  auto second = other.make();
  second->models().testing->local().set(true);
  EXPECT_TRUE(other.local);
  EXPECT_TRUE(second->showsTesting());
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
  EXPECT_EQ(LinkSettingsTexts::localNetworkNote(std::nullopt), "使えます");
}

// The window's model, its pages and the recorder are the main queue's: a
// call from any other thread stops the process.
using LinkSettingsModelDeathTest = ::testing::Test;

TEST_F(LinkSettingsModelDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto main = tavrin::ManualQueue::make("main");
  auto model = LinkSettingsModel::make(main, nullptr);
  EXPECT_DEATH(std::thread([&] { model->setPage(LinkSettingsPage::peers); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([&] { model->models().clipboard->reload(); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([&] { model->models().soundAndLock->mute().set(false); }).join(), "runs off its queue main");
  // The hot-key recorder hears its keys on the main queue too.
  std::shared_ptr<HotKeyRecorder> recorder;
  {
    tavrin::OnManualQueue onMain(*main);
    recorder = model->models().clipboard->recorder({});
  }
  EXPECT_DEATH(std::thread([&] { recorder->clickMain(); }).join(), "runs off its queue main");
}

}  // namespace link_settings_model_test
}  // namespace qel::app
