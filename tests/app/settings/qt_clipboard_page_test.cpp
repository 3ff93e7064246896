// The clipboard settings page in Qt, offscreen, over its model with defaults
// in memory and stand-ins for the hot key and the folder chooser. With TAVRIN_SCREENSHOTS naming a folder the page is
// drawn there in light and dark (tools/screenshots).
#include "app/settings/qt_clipboard_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/look/qt_lined_text.h"
#include "app/look/qt_look.h"
#include "app/settings/qt_hot_key_recorder.h"
#include "app/settings/qt_settings_form.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/input_event.h"
#include "tests/app/settings/clipboard_page_rig.h"
#include "tests/support/qt_application.h"

namespace qel::app {
namespace qt_clipboard_page_test {

using testing::ClipboardPageRig;

// The picker's lines as shown: a separator as "---".
QStringList lines(QComboBox& box) {
  QStringList shown;
  for (int at = 0; at < box.count(); ++at)
    shown << (box.itemData(at, Qt::AccessibleDescriptionRole).toString() == "separator" ? QString("---")
                                                                                        : box.itemText(at));
  return shown;
}

void pick(QComboBox& box, const QString& text) {
  const int at = box.findText(text);
  ASSERT_GE(at, 0) << text.toStdString();
  emit box.activated(at);
}

class QtClipboardPageTest : public ::testing::Test {
 protected:
  // Made before the page.
  QApplication& application = tavrin::test::widgetApplication();
  ClipboardPageRig rig;
  QtClipboardPage page{rig.model, {rig.monitor, rig.layout, [] {}}};
};

TEST_F(QtClipboardPageTest, ThePickerListsTheChosenFolderThirdAndOtherIsACommand) {
  auto& box = page.saveFolder();
  EXPECT_EQ(lines(box), (QStringList{"ダウンロード", "毎回確認する", "---", "ほかのフォルダー…"}));
  EXPECT_EQ(box.currentText(), QString("ダウンロード"));

  // Cancelled: nothing changes and the picker keeps its entry.
  pick(box, "ほかのフォルダー…");
  EXPECT_EQ(box.currentText(), QString("ダウンロード"));
  ASSERT_TRUE(rig.answer(std::nullopt));
  EXPECT_EQ(rig.defaults->stored(settings::shelfSaveFolder.key), std::nullopt);
  EXPECT_EQ(box.currentText(), QString("ダウンロード"));

  pick(box, "ほかのフォルダー…");
  ASSERT_TRUE(rig.answer(std::filesystem::path("/home/u/<b>Work & co")));
  EXPECT_EQ(lines(box), (QStringList{"ダウンロード", "毎回確認する", "<b>Work & co", "---", "ほかのフォルダー…"}));
  EXPECT_EQ(box.currentText(), QString("<b>Work & co"));

  pick(box, "毎回確認する");
  EXPECT_EQ(box.currentText(), QString("毎回確認する"));
  EXPECT_EQ(wholeText(page.saveFolderDescription()),
            QString("ファイルの「保存」で、毎回場所を聞きます。iPhone "
                    "から「パソコンにも保存」で届いたものは「ダウンロード」に保存します。"));
  pick(box, "ダウンロード");
  EXPECT_EQ(lines(box), (QStringList{"ダウンロード", "毎回確認する", "---", "ほかのフォルダー…"}));
}

TEST_F(QtClipboardPageTest, TogglesAndTheHotKeyRowWriteThroughTheModel) {
  // The same switches as every other settings page, named for assistive tools.
  for (auto* control : {&page.keepsNothing(), &page.notify()}) {
    EXPECT_TRUE(dynamic_cast<SettingsSwitch*>(control));
    EXPECT_FALSE(control->accessibleName().isEmpty());
  }
  page.keepsNothing().click();
  EXPECT_TRUE(rig.model->state().shelfKeepsNothing);
  EXPECT_EQ(rig.defaults->boolean(settings::shelfKeepsNothingFromThisMac.key), true);

  rig.key->elsewhere.insert({0, ShelfHotKeyChoice::control});
  QTest::mouseClick(&page.recorder().mainButton(), Qt::LeftButton);
  rig.monitor->press({0, platform::flag::control, ""});
  EXPECT_EQ(page.recorder().mainButton().text(), QString("Ctrl+A"));
  EXPECT_EQ(wholeText(page.hotKeyDescription()), QString("ほかのアプリが使っています。別のキーを選んでください。"));
  QTest::mouseClick(&page.recorder().mainButton(), Qt::LeftButton);
  rig.monitor->press({9, platform::flag::control | platform::flag::option, ""});
  EXPECT_EQ(page.recorder().mainButton().text(), QString("Ctrl+Alt+V"));
  EXPECT_EQ(wholeText(page.hotKeyDescription()),
            QString("クリップボードの窓を前に出します。選ぶと、前のアプリに貼り付けます。"));
}

TEST_F(QtClipboardPageTest, ARefreshKeepsTheDescriptionsBrokenForTheirWidth) {
  page.setAttribute(Qt::WA_DontShowOnScreen, true);
  page.resize(520, 400);
  page.show();
  QCoreApplication::sendPostedEvents();
  auto& description = page.saveFolderDescription();
  const QString broken = description.text();
  ASSERT_TRUE(broken.contains('\n')) << "laid out in lines at 520";
  // Every reload and every turn of the appearance refreshes the page: the
  // texts it sets again must not come back unbroken until the next paint,
  // or the row keeps the height of the other text and cuts this one.
  rig.model->reload();
  page.setPalette(paletteOf(Appearance::dark));
  EXPECT_EQ(description.text(), broken);
  // A new text is broken at once too, and read whole.
  pick(page.saveFolder(), "毎回確認する");
  EXPECT_TRUE(description.text().contains('\n'));
  EXPECT_EQ(description.text().remove('\n'), wholeText(description));
}

TEST_F(QtClipboardPageTest, Screenshots) {
  const char* folder = std::getenv("TAVRIN_SCREENSHOTS");
  if (!folder) GTEST_SKIP() << "no TAVRIN_SCREENSHOTS";
  struct Shot {
    const char* name;
    bool chosenFolder;
    bool taken;
    bool recording;
  };
  for (const auto& shot : {Shot{"free", false, false, false}, Shot{"taken-folder", true, true, false},
                           Shot{"recording", false, false, true}}) {
    for (const bool dark : {false, true}) {
      ClipboardPageRig shown;
      if (shot.chosenFolder) settings::shelfSaveFolder.write(shown.defaults.get(), std::string("/home/u/仕事"));
      // Held elsewhere from the start: the hot key's registration is refused.
      if (shot.taken) {
        shown.key->elsewhere.insert({9, ShelfHotKeyChoice::defaultChoice().modifiers});
        shown.hotKey->registerChoice(ShelfHotKeyChoice::defaultChoice());
      }
      shown.model->reload();
      QtClipboardPage drawn(shown.model, {shown.monitor, shown.layout, [] {}});
      if (dark) tavrin::test::paintDark(drawn);
      drawn.setAutoFillBackground(true);
      // Inset as the settings form insets its pages.
      drawn.setContentsMargins(20, 16, 20, 16);
      drawn.resize(520, drawn.sizeHint().height());
      drawn.show();
      if (shot.recording) {
        QTest::mouseClick(&drawn.recorder().mainButton(), Qt::LeftButton);
        shown.monitor->press({0, 0, "a"});
      }
      // The hint narrows the texts beside it: the height follows.
      drawn.resize(520, std::max(drawn.heightForWidth(520), drawn.sizeHint().height()));
      const auto path = std::filesystem::path(folder) /
                        ("settings-clipboard-" + std::string(shot.name) + (dark ? "-dark.png" : "-light.png"));
      EXPECT_TRUE(renderToPng(drawn, QString::fromStdString(path.string())));
    }
  }
}

}  // namespace qt_clipboard_page_test
}  // namespace qel::app
