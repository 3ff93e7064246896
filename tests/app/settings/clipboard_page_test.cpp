// The clipboard settings page's actions over the settings model, without Qt.
#include "app/settings/clipboard_page.h"

#include <gtest/gtest.h>

#include "app/settings/clipboard_page_texts.h"
#include "platform/input_event.h"
#include "tests/app/settings/clipboard_page_rig.h"

namespace qel::app {
namespace clipboard_page_test {

using testing::ClipboardPageRig;
using Calls = std::vector<std::string>;

TEST(ClipboardPageTest, ARecordedKeyIsSentAndReadAgainAtOnce) {
  ClipboardPageRig rig;
  rig.heldElsewhere.insert("0:4096:A");
  auto recorder = ClipboardPage::recorder(rig.model, {rig.monitor, rig.layout, nullptr});
  recorder->clickMain();
  rig.monitor->press({0, platform::flag::control, ""});
  EXPECT_EQ(rig.calls, (Calls{"pause:1", "pause:0", "hotKey:0:4096:A", "read"}));
  EXPECT_TRUE(rig.model->state().hotKeyTaken);
  EXPECT_EQ(ClipboardPageTexts::hotKeyDescription(rig.model->state().hotKeyTaken),
            "ほかのアプリが使っています。別のキーを選んでください。");
  // A free one brings the normal description back.
  recorder->clickMain();
  rig.monitor->press({9, platform::flag::control | platform::flag::option, ""});
  EXPECT_FALSE(rig.model->state().hotKeyTaken);
  EXPECT_EQ(rig.model->state().hotKey.text(), "9:6144:V");
}

TEST(ClipboardPageTest, SaveFolderPicksGoThroughTheModelAndOtherIsACommand) {
  ClipboardPageRig rig;
  const auto actions = ClipboardPage::saveFolderActions(rig.model);
  // Cancelled: no setting changes and the picker reads as before.
  pickSaveFolderChoice(SaveFolderChoice::other, actions);
  EXPECT_EQ(rig.calls, (Calls{"choose", "read"}));
  EXPECT_EQ(ClipboardPage::saveFolderChoice(rig.model->state()), SaveFolderChoice::downloads);
  // Confirmed: the folder is chosen and listed.
  rig.chosen = "/home/u/Work";
  rig.calls.clear();
  pickSaveFolderChoice(SaveFolderChoice::other, actions);
  EXPECT_EQ(rig.calls, (Calls{"choose", "saveFolder:/home/u/Work", "asks:0", "read"}));
  EXPECT_EQ(ClipboardPage::saveFolderChoice(rig.model->state()), SaveFolderChoice::chosen);
  // Asking each time wins, and picking the folder again turns it off and
  // keeps the folder.
  pickSaveFolderChoice(SaveFolderChoice::ask, actions);
  EXPECT_EQ(ClipboardPage::saveFolderChoice(rig.model->state()), SaveFolderChoice::ask);
  pickSaveFolderChoice(SaveFolderChoice::chosen, actions);
  EXPECT_EQ(ClipboardPage::saveFolderChoice(rig.model->state()), SaveFolderChoice::chosen);
  EXPECT_EQ(rig.model->state().saveFolder, std::filesystem::path("/home/u/Work"));
  rig.calls.clear();
  pickSaveFolderChoice(SaveFolderChoice::downloads, actions);
  EXPECT_EQ(rig.calls, (Calls{"asks:0", "saveFolder:none", "read"}));
  EXPECT_EQ(ClipboardPage::saveFolderChoice(rig.model->state()), SaveFolderChoice::downloads);
}

TEST(ClipboardPageTest, TogglesWriteThroughTheBindings) {
  ClipboardPageRig rig;
  ClipboardPage::keepsNothing(rig.model).set(true);
  ClipboardPage::notify(rig.model).set(false);
  EXPECT_TRUE(rig.model->state().shelfKeepsNothing);
  EXPECT_EQ(rig.calls, (Calls{"keepsNothing:1", "notify:0"}));
  rig.main->runDue();
  EXPECT_EQ(rig.calls.back(), "read");
}

TEST(ClipboardPageTest, ClosuresOutlivingTheModelDoNothing) {
  auto rig = std::make_unique<ClipboardPageRig>();
  const auto actions = ClipboardPage::saveFolderActions(rig->model);
  const auto record = ClipboardPage::recordHotKey(rig->model);
  rig->model.reset();
  pickSaveFolderChoice(SaveFolderChoice::ask, actions);
  record(ShelfHotKeyChoice::off());
  EXPECT_TRUE(rig->calls.empty());
}

}  // namespace clipboard_page_test
}  // namespace qel::app
