// Where a question opens, as the window manager puts it on a private Xvfb
// managed by Openbox: over the window that asked it, kept whole on the
// screen, and centred on the screen when no window asked. Needs a process
// whose Qt runs on that Xvfb (CTest runs each test in a process of its own).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/alert/qt_alert_window.h"
#include "core/manual_queue.h"
#include "core/rect.h"
#include "tests/support/managed_desktop.h"
#include "tests/support/openbox.h"
#include "tests/support/qt_loop.h"
#include "tests/support/x_window_places.h"

namespace qel::app {
namespace qt_alert_window_x11_test {

using tavrin::test::spinUntil;

QMessageBox* shownAlert() {
  for (auto* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
  return nullptr;
}

tavrin::Point centre(const tavrin::Rect& rect) { return {rect.x + rect.width / 2, rect.y + rect.height / 2}; }

bool inside(const tavrin::Rect& inner, const tavrin::Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// The frame the window manager gave `window`, once it framed it and the
// frame stood still for a fifth of a second.
std::optional<tavrin::Rect> settledFrame(const tavrin::test::XWindowPlaces& places, QWidget& window) {
  using Clock = std::chrono::steady_clock;
  std::optional<tavrin::Rect> last;
  auto since = Clock::now();
  const bool settled = spinUntil([&] {
    const auto now = places.embedded(window.winId()) ? places.outerFrame(window.winId()) : std::nullopt;
    if (!now || now != last) {
      last = now;
      since = Clock::now();
      return false;
    }
    return Clock::now() - since >= std::chrono::milliseconds(200);
  });
  return settled ? last : std::nullopt;
}

TEST(QtAlertWindowX11, AQuestionOpensOverTheWindowThatAskedItAndElseInTheScreensMiddle) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto desktop = tavrin::test::ManagedDesktop::start(1280, 800, &error);
  ASSERT_TRUE(desktop) << error;
  auto places = tavrin::test::XWindowPlaces::open(desktop->display());
  auto root = tavrin::test::XRoot::open(desktop->display());
  ASSERT_TRUE(places && root);
  const tavrin::Rect screen{0, 0, 1280, 800};
  struct Case {
    const char* what;
    // Where the asking window stands; none: no window asked.
    std::optional<QRect> asking;
    // The asking window is hidden by the time the question opens.
    bool hidden = false;
  };
  const Case cases[] = {
      {"over a window at the top left", QRect(40, 60, 520, 420)},
      {"over a window at the bottom right", QRect(700, 330, 540, 420)},
      {"over a window at the screen's edge: kept whole on the screen", QRect(1080, 640, 300, 200)},
      {"asked from no window (the tray)", std::nullopt},
      {"asked from a window that has closed", QRect(40, 60, 520, 420), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto main = tavrin::ManualQueue::make("main");
    const tavrin::OnManualQueue playing(*main);
    std::unique_ptr<QWidget> asking;
    std::optional<tavrin::Rect> askingFrame;
    uint64_t over = 0;
    if (c.asking) {
      asking = std::make_unique<QWidget>();
      asking->setWindowTitle(QStringLiteral("Asking — Tavrin Veru"));
      asking->setGeometry(*c.asking);
      asking->show();
      askingFrame = settledFrame(*places, *asking);
      ASSERT_TRUE(askingFrame) << "the asking window was not framed";
      over = asking->winId();
      if (c.hidden) {
        asking->hide();
        ASSERT_TRUE(spinUntil([&] { return !places->embedded(over) || !asking->isVisible(); }));
      }
    }
    auto alerts = ModelessAlerts::make(main, &QtAlertWindow::make);
    AlertContent content;
    content.message = "固定していない 3 件を消しますか？";
    content.informative = "このパソコンのクリップボードから消します。";
    content.buttons = {{"消す", false, true}, {"やめる"}};
    std::optional<int> answer;
    alerts->show(content, {.over = over}, [&answer](int response) { answer = response; });
    QMessageBox* box = shownAlert();
    ASSERT_TRUE(box);
    const auto frame = settledFrame(*places, *box);
    ASSERT_TRUE(frame) << "the question was not framed";
    EXPECT_TRUE(inside(*frame, screen)) << frame->x << "," << frame->y << " " << frame->width << "x" << frame->height;
    const auto transientFor = root->items("WM_TRANSIENT_FOR", box->winId());
    const bool overAWindow = asking && !c.hidden;
    // Centred where it belongs, but for the difference of the window
    // manager's frames (a title bar each) and the room the screen leaves.
    tavrin::Point expected = centre(overAWindow ? *askingFrame : screen);
    expected.x = std::clamp(expected.x, frame->width / 2, screen.width - frame->width / 2);
    expected.y = std::clamp(expected.y, frame->height / 2, screen.height - frame->height / 2);
    const auto placed = centre(*frame);
    EXPECT_LE(std::abs(placed.x - expected.x), 16) << placed.x << " against " << expected.x;
    EXPECT_LE(std::abs(placed.y - expected.y), 16) << placed.y << " against " << expected.y;
    if (overAWindow) {
      EXPECT_EQ(transientFor, std::vector<uint32_t>{static_cast<uint32_t>(over)}) << "not kept with the asking window";
    } else if (over) {
      EXPECT_TRUE(transientFor.empty() || transientFor.front() != over) << "kept with a window gone";
    }
    // The asking window may go first: the question stays, and answers.
    asking.reset();
    QApplication::processEvents();
    EXPECT_TRUE(box->isVisible());
    box->buttons().front()->click();
    EXPECT_TRUE(answer.has_value());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace qt_alert_window_x11_test
}  // namespace qel::app
