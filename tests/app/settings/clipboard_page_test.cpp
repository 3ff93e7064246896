// The clipboard settings page's model without Qt: each control writes its
// setting through the catalogue and the hot key, the shelf and the notices
// follow; the page reads back what took.
#include "app/settings/clipboard_page.h"

#include <gtest/gtest.h>

#include "app/settings/clipboard_page_texts.h"
#include "core/log.h"
#include "platform/input_event.h"
#include "tests/app/settings/clipboard_page_rig.h"
#include "tests/support/door_stand_ins.h"
#include "tests/support/recording_alerts.h"

namespace qel::app {
namespace clipboard_page_test {

using testing::ClipboardPageRig;

TEST(ClipboardPageTest, ARecordedKeyIsWrittenAndTheRefusalShowsAtOnce) {
  ClipboardPageRig rig;
  rig.key->elsewhere.insert({0, ShelfHotKeyChoice::control});
  auto recorder = rig.model->recorder({rig.monitor, rig.layout, nullptr});
  recorder->clickMain();
  // Paused while recording.
  EXPECT_EQ(rig.key->held, std::nullopt);
  rig.monitor->press({0, platform::flag::control, ""});
  EXPECT_EQ(rig.defaults->string(settings::shelfHotKeyCombo.key), "0:4096:A");
  EXPECT_TRUE(rig.model->state().hotKeyTaken);
  EXPECT_EQ(ClipboardPageTexts::hotKeyDescription(rig.model->state().hotKeyTaken),
            "ほかのアプリが使っています。別のキーを選んでください。");
  // A free one brings the normal description back and is held.
  recorder->clickMain();
  rig.monitor->press({9, platform::flag::control | platform::flag::option, ""});
  EXPECT_FALSE(rig.model->state().hotKeyTaken);
  EXPECT_EQ(rig.model->state().hotKey.text(), "9:6144:V");
  EXPECT_EQ(rig.key->held, (platform::fake::GlobalHotKey::Combination{9, 6144}));
  // The clear button turns it off.
  recorder->clickClear();
  EXPECT_TRUE(rig.model->state().hotKey.isOff());
  EXPECT_EQ(rig.key->held, std::nullopt);
}

TEST(ClipboardPageTest, PausingTheHotKeyGivesTheOldOneBackUnlessANewOneWasWritten) {
  ClipboardPageRig rig;
  const platform::fake::GlobalHotKey::Combination old{9, ShelfHotKeyChoice::defaultChoice().modifiers};
  rig.model->pauseHotKey(true);
  EXPECT_EQ(rig.key->held, std::nullopt);
  rig.model->pauseHotKey(false);
  EXPECT_EQ(rig.key->held, old);
  EXPECT_TRUE(rig.key->press());

  rig.model->pauseHotKey(true);
  const ShelfHotKeyChoice commandB{11, ShelfHotKeyChoice::command, "B"};
  rig.model->recordHotKey(commandB);
  rig.model->pauseHotKey(false);
  ASSERT_TRUE(rig.key->held);
  EXPECT_EQ(rig.key->held->first, 11u);
}

TEST(ClipboardPageTest, SaveFolderPicksWriteTheirSettingsAndOtherIsACommand) {
  ClipboardPageRig rig;
  tavrin::LogCapture log;
  const auto actions = rig.model->saveFolderActions();
  // Cancelled: no setting changes and the picker reads as before.
  pickSaveFolderChoice(SaveFolderChoice::other, actions);
  ASSERT_EQ(rig.dialog->folderRequests.size(), 1u);
  EXPECT_EQ(rig.dialog->folderRequests[0].message, "保存先のフォルダーを選んでください");
  EXPECT_EQ(rig.dialog->folderRequests[0].prompt, "選ぶ");
  EXPECT_EQ(rig.dialog->folderRequests[0].parentWindow, 0u);
  ASSERT_TRUE(rig.answer(std::nullopt));
  EXPECT_EQ(rig.defaults->stored(settings::shelfSaveFolder.key), std::nullopt);
  EXPECT_EQ(rig.model->saveFolderChoice(), SaveFolderChoice::downloads);
  // Confirmed: the folder is chosen, asking is turned off, and it is listed.
  rig.defaults->set(settings::shelfAsksEachTime.key, true);
  pickSaveFolderChoice(SaveFolderChoice::other, actions);
  ASSERT_TRUE(rig.answer(std::filesystem::path("/home/u/Work")));
  EXPECT_EQ(rig.defaults->string(settings::shelfSaveFolder.key), "/home/u/Work");
  EXPECT_EQ(rig.defaults->boolean(settings::shelfAsksEachTime.key), false);
  EXPECT_TRUE(log.contains("shelf save folder: chosen"));
  EXPECT_EQ(rig.model->saveFolderChoice(), SaveFolderChoice::chosen);
  // Asking each time wins, and picking the folder again turns it off and
  // keeps the folder.
  pickSaveFolderChoice(SaveFolderChoice::ask, actions);
  EXPECT_EQ(rig.model->saveFolderChoice(), SaveFolderChoice::ask);
  pickSaveFolderChoice(SaveFolderChoice::chosen, actions);
  EXPECT_EQ(rig.model->saveFolderChoice(), SaveFolderChoice::chosen);
  EXPECT_EQ(rig.model->state().saveFolder, std::filesystem::path("/home/u/Work"));
  pickSaveFolderChoice(SaveFolderChoice::downloads, actions);
  EXPECT_EQ(rig.defaults->stored(settings::shelfSaveFolder.key), std::nullopt);
  EXPECT_EQ(rig.model->saveFolderChoice(), SaveFolderChoice::downloads);
}

// A shelf that counts and clears, and names its folders.
struct ShelfStandIn final : tavrin::test::ShelfAccessBase {
  std::filesystem::path downloads = "/home/user/Downloads";
  std::optional<std::filesystem::path> chosen;
  size_t unpinned = 0;
  std::vector<std::string> calls;

  std::filesystem::path downloadsFolder() override { return downloads; }
  std::filesystem::path saveFolder() override { return chosen.value_or(downloads); }
  size_t unpinnedCount(const std::optional<std::string>& fromKind) override {
    calls.push_back("count " + fromKind.value_or("any"));
    return unpinned;
  }
  size_t clearUnpinned(const std::optional<std::string>& fromKind) override {
    calls.push_back("clear " + fromKind.value_or("any"));
    return std::exchange(unpinned, 0);
  }
};

// The shelf's rig: the page with a shelf, the question's alerts and the
// settings window's number.
struct ShelfRig : ClipboardPageRig {
  std::shared_ptr<ShelfStandIn> shelf = std::make_shared<ShelfStandIn>();
  tavrin::test::RecordingAlerts recorded;
  uint64_t window = 0;
  ShelfRig() {
    model =
        ClipboardPage::make({main, defaults, shelf, hotKey, recorded.make(main), dialog, [this] { return window; }});
  }
};

TEST(ClipboardPageTest, TheDownloadsFolderByAnySpellingCountsAsNoChosenFolder) {
  for (const char* downloads : {"/home/user/Downloads", "/home/user/Downloads/", "/home/user/x/../Downloads"}) {
    ShelfRig rig;
    tavrin::LogCapture log;
    rig.defaults->set(settings::shelfSaveFolder.key, std::string("/srv/old"));
    rig.shelf->chosen = "/srv/old";
    rig.window = 0x4a00003;
    rig.model->chooseSaveFolder();
    ASSERT_EQ(rig.dialog->folderRequests.size(), 1u);
    EXPECT_EQ(rig.dialog->folderRequests[0].start, std::filesystem::path("/srv/old"));
    EXPECT_EQ(rig.dialog->folderRequests[0].parentWindow, 0x4a00003u);
    ASSERT_TRUE(rig.answer(std::filesystem::path(downloads)));
    EXPECT_EQ(rig.defaults->stored(settings::shelfSaveFolder.key), std::nullopt) << downloads;
    EXPECT_TRUE(log.contains("shelf save folder: Downloads")) << downloads;
    EXPECT_EQ(rig.model->state().saveFolder, std::nullopt);
  }
}

TEST(ClipboardPageTest, KeepingNothingAsksAboutTheUnpinnedCopiesOnlyWhenThereAreSome) {
  {
    ShelfRig rig;
    tavrin::LogCapture log;
    rig.model->keepsNothing().set(true);
    EXPECT_TRUE(rig.recorded.windows.empty());
    EXPECT_EQ(rig.defaults->boolean(settings::shelfKeepsNothingFromThisMac.key), true);
    EXPECT_TRUE(log.contains("shelf keeps this computer's copies: false"));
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
    ShelfRig rig;
    rig.shelf->unpinned = 3;
    rig.window = 0x4a00003;
    rig.model->keepsNothing().set(true);
    ASSERT_EQ(rig.recorded.windows.size(), 1u) << c.what;
    EXPECT_EQ(rig.recorded.windows[0]->over, 0x4a00003u) << "not over the settings window that asked";
    const auto& content = rig.recorded.windows[0]->content;
    EXPECT_EQ(content.message, "今あるこのパソコンのコピー（3 件）も消しますか？");
    EXPECT_EQ(content.informative, "固定したものは残ります。");
    EXPECT_EQ(content.buttons, (std::vector<AlertContent::Button>{{"消す", false, true}, {"残す"}}));
    // Asking again while it is open fronts the open question.
    rig.model->keepsNothing().set(true);
    EXPECT_EQ(rig.recorded.windows.size(), 1u);
    EXPECT_EQ(rig.recorded.windows[0]->fronted, 2);
    c.answer(*rig.recorded.windows[0]);
    std::vector<std::string> expected{"count mac", "count mac"};
    if (c.cleared) expected.push_back("clear mac");
    EXPECT_EQ(rig.shelf->calls, expected) << c.what;
    EXPECT_EQ(rig.defaults->boolean(settings::shelfKeepsNothingFromThisMac.key), true) << c.what;
  }
}

TEST(ClipboardPageTest, TogglesWriteTheirSettingsAndFollowThemWrittenElsewhere) {
  ClipboardPageRig rig;
  rig.model->notify().set(false);
  EXPECT_FALSE(rig.model->state().notify);
  EXPECT_EQ(rig.defaults->boolean(settings::notifyArrivals.key), false);
  rig.main->runDue();
  EXPECT_FALSE(rig.model->state().notify);
  // Another window writes the save folder (as the clipboard window's save
  // dialog does): the page follows.
  const int before = rig.published;
  settings::shelfSaveFolder.write(rig.defaults.get(), std::string("/srv/saved"));
  EXPECT_EQ(rig.model->state().saveFolder, std::filesystem::path("/srv/saved"));
  EXPECT_EQ(rig.published, before + 1);
  // A key the page does not show draws nothing again.
  settings::shelfPanelSide.write(rig.defaults.get(), std::string("files"));
  settings::keepAwake.write(rig.defaults.get(), true);
  rig.main->runDue();
  EXPECT_EQ(rig.published, before + 1);
}

TEST(ClipboardPageTest, ClosuresOutlivingThePageDoNothing) {
  auto rig = std::make_unique<ClipboardPageRig>();
  const auto actions = rig->model->saveFolderActions();
  auto recorder = rig->model->recorder({rig->monitor, rig->layout, nullptr});
  const auto keeps = rig->model->keepsNothing();
  rig->listening.reset();
  rig->model.reset();
  pickSaveFolderChoice(SaveFolderChoice::ask, actions);
  pickSaveFolderChoice(SaveFolderChoice::other, actions);
  recorder->clickClear();
  keeps.set(true);
  EXPECT_FALSE(keeps.get());
  EXPECT_TRUE(rig->dialog->folderRequests.empty());
  EXPECT_EQ(rig->defaults->stored(settings::shelfAsksEachTime.key), std::nullopt);
  EXPECT_EQ(rig->defaults->stored(settings::shelfHotKeyCombo.key), std::nullopt);
  EXPECT_EQ(rig->defaults->stored(settings::shelfKeepsNothingFromThisMac.key), std::nullopt);
}

}  // namespace clipboard_page_test
}  // namespace qel::app
