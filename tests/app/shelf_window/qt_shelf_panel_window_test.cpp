// The clipboard window around the view, offscreen: its pin, title, close
// and place (with TAVRIN_SCREENSHOTS set, its pictures pinned and not are
// written there).
#include "app/shelf_window/qt_shelf_panel_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>
#include <cstdlib>

#include "app/look/qt_look.h"
#include "app/shelf_window/qt_shelf_panel_view.h"
#include "tests/app/shelf_window/shelf_panel_test_kit.h"
#include "tests/support/qt_application.h"
#include "tests/support/qt_loop.h"

namespace qel::app {
namespace qt_shelf_panel_window_test {

struct WindowRig {
  testing::PanelKit kit;
  std::shared_ptr<ShelfPanelModel> model = kit.make();
  int closes = 0;
  int pinPresses = 0;
  std::vector<tavrin::Rect> moves;
  std::unique_ptr<ShelfPanelWindow> made;
  QtShelfPanelWindow* window = nullptr;

  WindowRig() {
    tavrin::test::widgetApplication();
    ShelfPanelWindowEvents events;
    events.closed = [this] { ++closes; };
    events.pinPressed = [this] { ++pinPresses; };
    events.moved = [this](const tavrin::Rect& frame) { moves.push_back(frame); };
    made = QtShelfPanelWindow::factory()(model, {}, std::move(events));
    window = static_cast<QtShelfPanelWindow*>(made.get());
  }
};

void screenshot(QWidget& widget, Appearance appearance, const std::string& name) {
  const char* folder = std::getenv("TAVRIN_SCREENSHOTS");
  if (!folder) return;
  const std::string file =
      std::string(folder) + "/" + name + (appearance == Appearance::dark ? "-dark.png" : "-light.png");
  EXPECT_TRUE(renderToPng(widget, QtShelfPanelView::idealSize, appearance, QString::fromStdString(file))) << file;
}

TEST(QtShelfPanelWindowTest, ThePinShowsItsStateAndKeepsTheWindowAbove) {
  WindowRig rig;
  auto& window = *rig.window;
  auto& pin = window.pinButton();
  window.setTitle("クリップボード");
  EXPECT_EQ(window.widget().windowTitle().toStdString(), "クリップボード");
  EXPECT_EQ(window.widget().minimumSize(), QtShelfPanelView::minimumSize);
  EXPECT_EQ(pin.size(), QSize(30, 22));
  EXPECT_EQ(pin.accessibleName().toStdString(), "手前に固定");

  window.setPinned(false);
  EXPECT_FALSE(pin.isChecked());
  EXPECT_EQ(pin.toolTip().toStdString(), "手前に固定");
  EXPECT_FALSE(window.widget().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  for (const auto appearance : {Appearance::light, Appearance::dark})
    screenshot(window.widget(), appearance, "shelf-window");

  window.setPinned(true);
  EXPECT_TRUE(pin.isChecked());
  EXPECT_EQ(pin.toolTip().toStdString(), "手前に固定をやめる");
  EXPECT_TRUE(window.widget().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  for (const auto appearance : {Appearance::light, Appearance::dark})
    screenshot(window.widget(), appearance, "shelf-window-pinned");

  // A press asks the host; the button keeps showing what is until it answers.
  pin.click();
  EXPECT_EQ(rig.pinPresses, 1);
  EXPECT_TRUE(pin.isChecked());

  // Shown over a full screen it is kept above too, and stays on screen when
  // the pin is taken off meanwhile.
  window.setPinned(false);
  window.show(false, true);
  EXPECT_TRUE(window.visible());
  EXPECT_TRUE(window.widget().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  window.show(true, false);
  EXPECT_TRUE(window.visible());
  EXPECT_FALSE(window.widget().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(QtShelfPanelWindowTest, ClosingOnlyHidesAndMovesAreToldOnceTheyRest) {
  WindowRig rig;
  auto& window = *rig.window;
  window.setFrame({40, 50, 360, 520});
  window.show(true, false);
  EXPECT_EQ(window.frame(), (tavrin::Rect{40, 50, 360, 520}));
  ASSERT_TRUE(window.availableArea(std::nullopt));
  window.widget().setGeometry(60, 70, 360, 520);
  window.widget().setGeometry(80, 90, 360, 520);
  QApplication::processEvents();
  EXPECT_TRUE(rig.moves.empty()) << "not before it rests";
  ASSERT_TRUE(tavrin::test::spinUntil([&] { return !rig.moves.empty(); }));
  // Told as the window's outer frame, its title bar and borders included.
  const QRect outer = window.widget().frameGeometry();
  EXPECT_TRUE(outer.contains(QRect(80, 90, 360, 520)));
  EXPECT_EQ(rig.moves.back(),
            (tavrin::Rect{double(outer.x()), double(outer.y()), double(outer.width()), double(outer.height())}));

  window.widget().close();
  EXPECT_FALSE(window.visible());
  EXPECT_EQ(rig.closes, 1);
  window.show(true, false);
  EXPECT_TRUE(window.visible()) << "made once, shown again";
  window.close();
  EXPECT_EQ(rig.closes, 2);
}

}  // namespace qt_shelf_panel_window_test
}  // namespace qel::app
