// The hot-key recorder's Qt row and the application-wide key monitor, on
// the offscreen platform, with key events carrying X key codes and a
// stand-in layout.
#include "app/settings/qt_hot_key_recorder.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/manual_queue.h"
#include "platform/fake/key_layout.h"
#include "platform/input_event.h"
#include "platform/qt/qt_key_monitor.h"
#include "tests/support/qt_application.h"

namespace qel::app {
namespace qt_hot_key_recorder_test {

// X key codes of a PC keyboard.
constexpr quint32 xEscape = 9, xA = 38, xV = 55, xControl = 37;

// A page with a focused text field and the recorder; the page passes each
// recorded choice back, as the settings page does after its re-read.
struct RecorderPage {
  // The test plays the main queue.
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::KeyLayout> layout = std::make_shared<platform::fake::KeyLayout>();
  std::shared_ptr<platform::qt::QtKeyMonitor> monitor = std::make_shared<platform::qt::QtKeyMonitor>(layout);
  std::vector<std::string> calls;
  QWidget page;
  QLineEdit* field = new QLineEdit(&page);
  QtHotKeyRecorder* row = nullptr;

  explicit RecorderPage(ShelfHotKeyChoice choice) {
    layout->setNative(xEscape, 53);
    layout->setNative(xA, 0);
    layout->setNative(xV, 9);
    layout->setCharacter(0, "a");
    layout->setCharacter(9, "v");
    auto recorder = HotKeyRecorder::make(
        main, {monitor, layout, [this] { calls.push_back("beep"); }}, choice,
        [this](bool on) { calls.push_back(on ? "pause:1" : "pause:0"); },
        [this](const ShelfHotKeyChoice& c) {
          calls.push_back("record:" + c.text());
          row->recorder().setChoice(c);
        });
    row = new QtHotKeyRecorder(recorder, &page);
    auto* stack = new QVBoxLayout(&page);
    stack->addWidget(field);
    stack->addWidget(row);
    page.show();
    field->setFocus();
  }
  // A key press as the window system gives it, sent to the focused field.
  void press(int key, Qt::KeyboardModifiers modifiers, quint32 native, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, native, 0, 0, text);
    QApplication::sendEvent(field, &event);
  }
};

class QtHotKeyRecorderTest : public ::testing::Test {
 protected:
  QtHotKeyRecorderTest() { tavrin::test::widgetApplication(); }
};

TEST_F(QtHotKeyRecorderTest, WhileRecordingNoKeyReachesThePageAndAComboShowsItsTitle) {
  RecorderPage page(ShelfHotKeyChoice::off());
  EXPECT_EQ(page.row->mainButton().text(), QString("使わない"));
  EXPECT_GE(page.row->mainButton().minimumWidth(), 110);
  EXPECT_TRUE(page.row->clearButton().isHidden());

  QTest::mouseClick(&page.row->mainButton(), Qt::LeftButton);
  EXPECT_EQ(page.row->mainButton().text(), QString("キーを押してください…"));
  page.field->setFocus();
  page.press(Qt::Key_A, Qt::NoModifier, xA, "a");
  page.press(Qt::Key_Control, Qt::ControlModifier, xControl);
  page.press(Qt::Key_A, Qt::ShiftModifier, xA, "A");
  EXPECT_EQ(page.field->text(), QString());
  EXPECT_FALSE(page.row->hint().isHidden());
  EXPECT_EQ(page.row->hint().text(), QString("Ctrl・Alt・Super のどれかと一緒に"));
  // A modifier pressed alone is swallowed but neither recorded nor refused.
  EXPECT_EQ(page.calls, (std::vector<std::string>{"pause:1", "beep", "beep"}));

  page.press(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier, xV, "v");
  EXPECT_EQ(page.calls.back(), "record:9:6144:V");
  EXPECT_EQ(page.calls[page.calls.size() - 2], "pause:0");
  EXPECT_EQ(page.row->mainButton().text(), QString("Ctrl+Alt+V"));
  EXPECT_TRUE(page.row->hint().isHidden());
  EXPECT_FALSE(page.row->clearButton().isHidden());
  EXPECT_EQ(page.row->clearButton().toolTip(), QString("使わない"));
  EXPECT_EQ(page.row->clearButton().accessibleName(), QString("ショートカットを使わない"));
  EXPECT_FALSE(page.row->clearButton().icon().isNull());
  EXPECT_EQ(page.field->text(), QString()) << "the combination itself reaches nothing";

  // Once recording ends keys reach the page again.
  page.press(Qt::Key_A, Qt::NoModifier, xA, "a");
  EXPECT_EQ(page.field->text(), QString("a"));
}

TEST_F(QtHotKeyRecorderTest, EscapeAndHidingTheRowEndRecordingAndGiveTheKeysBack) {
  RecorderPage page(ShelfHotKeyChoice::defaultChoice());
  EXPECT_FALSE(page.row->clearButton().isHidden());
  QTest::mouseClick(&page.row->mainButton(), Qt::LeftButton);
  EXPECT_TRUE(page.row->clearButton().isHidden());
  page.press(Qt::Key_Escape, Qt::NoModifier, xEscape);
  EXPECT_FALSE(page.row->recorder().listening());
  EXPECT_EQ(page.row->mainButton().text(), QString("Ctrl+Alt+V"));

  QTest::mouseClick(&page.row->mainButton(), Qt::LeftButton);
  page.row->hide();
  EXPECT_FALSE(page.row->recorder().listening());
  EXPECT_FALSE(page.row->recorder().monitoring());
  page.press(Qt::Key_A, Qt::NoModifier, xA, "a");
  EXPECT_EQ(page.field->text(), QString("a"));
  EXPECT_EQ(page.calls, (std::vector<std::string>{"pause:1", "pause:0", "pause:1", "pause:0"}));

  // The clear button records the off choice.
  page.row->show();
  QTest::mouseClick(&page.row->clearButton(), Qt::LeftButton);
  EXPECT_EQ(page.calls.back(), "record:off");
  EXPECT_EQ(page.row->mainButton().text(), QString("使わない"));
}

TEST_F(QtHotKeyRecorderTest, AKeyEventBecomesTheNeutralRecord) {
  platform::fake::KeyLayout layout;
  layout.setNative(xV, 9);
  const QKeyEvent superShiftV(QEvent::KeyPress, Qt::Key_V, Qt::MetaModifier | Qt::ShiftModifier, xV, 0, 0, "V");
  const auto press = platform::qt::QtKeyMonitor::pressOf(superShiftV, &layout);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->keyCode, 9);
  EXPECT_EQ(press->flags, platform::flag::command | platform::flag::shift);
  // Escape is 53 even where the layout does not know it; a key it does not
  // know has no code.
  EXPECT_EQ(
      platform::qt::QtKeyMonitor::pressOf(QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}, 200, 0, 0), &layout)->keyCode,
      53);
  EXPECT_FALSE(
      platform::qt::QtKeyMonitor::pressOf(QKeyEvent(QEvent::KeyPress, Qt::Key_F5, {}, 71, 0, 0), &layout)->keyCode);
  EXPECT_FALSE(platform::qt::QtKeyMonitor::pressOf(QKeyEvent(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, 64, 0, 0),
                                                   &layout));
}

}  // namespace qt_hot_key_recorder_test
}  // namespace qel::app
