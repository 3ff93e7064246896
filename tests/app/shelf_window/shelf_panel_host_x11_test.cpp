// The clipboard window's host on a private Xvfb with a real window manager
// (Openbox): the hot key's action and a paste into another program's text
// field through the real clipboard, the window manager's activation and
// XTest; and, under a real tray (trayer), the window's first place under the
// tray icon. The host is built in the test's process from the real desktop
// pieces (the store in a temporary home, the Qt clipboard and window, EWMH,
// XTest) and its actions are called as the hot key and the menu call them.
// Each test needs a process whose Qt runs on its Xvfb, so it runs only where
// no other Qt application was made first (CTest runs each test alone).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shelf_window/qt_shelf_panel_window.h"
#include "app/shelf_window/shelf_panel_host.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "core/manual_queue.h"
#include "hostkit/kit_doors.h"
#include "hostkit/shelf/clipboard_bridge.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/ewmh.h"
#include "platform/linux/ewmh_workspace.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/linux/xtest_event_poster.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_tray_icon.h"
#include "tests/support/built_path.h"
#include "tests/support/field_peer.h"
#include "tests/support/openbox.h"
#include "tests/support/qt_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/trayer.h"
#include "tests/support/x_window_places.h"
#include "tests/support/xtest_key.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace qel::app {
namespace shelf_panel_host_x11_test {

using tavrin::test::spinUntil;

// Generous: CI runs these beside other tests on two cores.
constexpr double patience = 30;

// A private Xvfb with Openbox managing it, and this process's Qt on it. The
// application ends before the servers it is connected to.
struct ManagedDisplay {
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::unique_ptr<tavrin::test::Openbox> openbox;
  std::unique_ptr<QApplication> app;
  std::string error;

  bool start() {
    xvfb = tavrin::test::Xvfb::start(1024, 768, &error);
    if (!xvfb) return false;
    openbox = tavrin::test::Openbox::start(xvfb->display(), 1, &error);
    if (!openbox) return false;
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "shelf_panel_host_x11_test";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
    return true;
  }
  const std::string& display() const { return xvfb->display(); }
  ~ManagedDisplay() { app.reset(); }
};

// The other program: tests/helpers/text_field_peer on the test's display.
struct FieldPeer : tavrin::test::FieldPeer {
  FieldPeer() : tavrin::test::FieldPeer(tavrin::test::builtPath(QEL_TEXT_FIELD_PEER)) {}
};

// The window's host over the real pieces: the model on a store in a
// temporary home, its puts through the clipboard bridge onto the Qt
// clipboard, the Qt window, EWMH and XTest on the test's display.
struct RealPanelHost {
  tavrin::test::TempHome home;
  platform::Paths paths = home.paths();
  std::shared_ptr<tavrin::QtMainQueue> main = tavrin::QtMainQueue::make("main");
  // The store's and the bridge's own timers never run here.
  std::shared_ptr<tavrin::ManualQueue> idle = tavrin::ManualQueue::make("idle");
  std::shared_ptr<tavrin::SystemClock> clock = std::make_shared<tavrin::SystemClock>();
  std::shared_ptr<platform::ImageCodec> codec = platform::linux::VipsImageCodec::make();
  std::shared_ptr<ShelfStore> store;
  // The shelf door holds it weakly.
  std::shared_ptr<ClipboardBridge> bridge;
  std::shared_ptr<platform::linux::EwmhWorkspace> workspace;
  std::shared_ptr<ShelfRows> rows;
  std::shared_ptr<ShelfPanelModel> model;
  std::shared_ptr<ShelfPanelHost> host;
  int beeps = 0;

  RealPanelHost(const std::string& display, std::function<std::optional<tavrin::Rect>()> iconGeometry = {}) {
    store = std::make_shared<ShelfStore>(
        ShelfStore::Setup{paths.shelfFolder(), paths.downloads, paths.temporary, {}, clock, idle, idle, idle, codec});
    auto pasteboard = platform::linux::X11Pasteboard::open(
        {.png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
    bridge = ClipboardBridge::make({main, main, pasteboard, codec});
    auto door = std::make_shared<KitShelfAccess>(store->parts(), bridge);
    workspace = std::make_shared<platform::linux::EwmhWorkspace>(platform::linux::Ewmh::open(display));
    ShelfRows::Services rowServices;
    rowServices.main = rowServices.thumbQueue = rowServices.fileQueue = rowServices.pictureQueue = main;
    rowServices.clock = clock;
    rowServices.shelf = door;
    rowServices.pasteboard = pasteboard;
    rows = ShelfRows::make(std::move(rowServices));
    ShelfPanelHost::Services services;
    services.main = main;
    services.panel.main = services.panel.fileQueue = main;
    services.panel.clock = clock;
    services.panel.rows = rows;
    services.panel.pasteboard = pasteboard;
    services.shelf = door;
    services.workspace = workspace;
    services.poster = platform::linux::XTestEventPoster::open(display);
    services.makeWindow = QtShelfPanelWindow::factory();
    services.actions = [this, door](const std::shared_ptr<ShelfPanelModel>& model) {
      return ShelfPanelActions::over(model, door, [this] { ++beeps; }, {});
    };
    services.iconGeometry = std::move(iconGeometry);
    services.beep = [this] { ++beeps; };
    host = ShelfPanelHost::make(std::move(services));
    model = host->model();
  }
  bool windowIsKey() const { return host->window() && host->window()->isKey(); }
  QWidget& widget() const { return static_cast<QtShelfPanelWindow*>(host->window())->widget(); }
};

// The X window of this process's tray icon: Qt's own widget for an icon in
// an XEmbed tray; none before Qt made it.
std::optional<unsigned long> trayIconWindow() {
  for (auto* widget : QApplication::topLevelWidgets())
    if (std::string_view(widget->metaObject()->className()) == "QSystemTrayIconSys")
      return static_cast<unsigned long>(widget->winId());
  return std::nullopt;
}

TEST(ShelfPanelHostX11, TheHotKeyPastesARowIntoTheProgramInFrontAndASecondPressHandsTheFocusBack) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  ManagedDisplay screen;
  ASSERT_TRUE(screen.start()) << screen.error;
  FieldPeer peer;
  ASSERT_TRUE(spinUntil([&] { return peer.window() && peer.focused(); }, patience)) << "the text field in front";
  RealPanelHost rig(screen.display());
  const std::string text = "ペーストする行 one";
  ASSERT_TRUE(rig.store->intake()->putText(text, "Pixel", "phone"));

  // The hot key with the field's program in front: paste mode for it, and
  // the focus in our window.
  rig.host->openPanelAtPointer();
  EXPECT_EQ(rig.host->pasteTarget(), peer.window());
  EXPECT_TRUE(rig.model->pasteMode());
  ASSERT_TRUE(spinUntil([&] { return rig.windowIsKey() && !peer.focused(); }, patience));

  // Return chooses the selected row, the newest: onto the clipboard, the
  // focus back to the field and the chord pastes it there.
  ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(screen.display(), "Return"));
  ASSERT_TRUE(spinUntil([&] { return peer.text() == text; }, patience))
      << "the field holds \"" << peer.text() << "\"; beeps: " << rig.beeps;
  EXPECT_TRUE(peer.focused());
  EXPECT_FALSE(rig.model->pasteMode());
  EXPECT_EQ(rig.beeps, 0);

  // Pressed twice: the first press opens in paste mode again, the second,
  // with our window in front, hands the focus back and pastes nothing.
  rig.host->openPanelAtPointer();
  EXPECT_TRUE(rig.model->pasteMode());
  ASSERT_TRUE(
      spinUntil([&] { return rig.windowIsKey() && !peer.focused() && !rig.workspace->frontWindow(); }, patience));
  rig.host->openPanelAtPointer();
  EXPECT_FALSE(rig.model->pasteMode());
  ASSERT_TRUE(spinUntil([&] { return peer.focused() && !rig.windowIsKey(); }, patience));
  EXPECT_EQ(rig.workspace->frontWindow(), peer.window());
  EXPECT_EQ(peer.text(), text);
}

// The hot key in front of the field, Escape, the window opened again by a
// second launch, the hot key again with ours in front, Return: the row is
// copied, and the field chosen at the first press gets nothing.
TEST(ShelfPanelHostX11, AHotKeyPressWithOursInFrontPastesIntoNoEarlierWindow) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  ManagedDisplay screen;
  ASSERT_TRUE(screen.start()) << screen.error;
  FieldPeer peer;
  ASSERT_TRUE(spinUntil([&] { return peer.window() && peer.focused(); }, patience)) << "the text field in front";
  RealPanelHost rig(screen.display());
  const auto item = rig.store->intake()->putText("パスワードかもしれない行", "Pixel", "phone");
  ASSERT_TRUE(item);

  rig.host->openPanelAtPointer();
  EXPECT_TRUE(rig.model->pasteMode());
  ASSERT_TRUE(spinUntil([&] { return rig.windowIsKey() && !peer.focused(); }, patience));
  ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(screen.display(), "Escape"));
  ASSERT_TRUE(spinUntil([&] { return peer.focused() && !rig.model->pasteMode(); }, patience));

  rig.host->openPanel();
  ASSERT_TRUE(
      spinUntil([&] { return rig.windowIsKey() && !peer.focused() && !rig.workspace->frontWindow(); }, patience));
  rig.host->openPanelAtPointer();
  EXPECT_FALSE(rig.model->pasteMode());
  EXPECT_EQ(rig.host->pasteTarget(), std::nullopt);
  ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(screen.display(), "Return"));
  ASSERT_TRUE(spinUntil([&] { return rig.model->copied() == item->id; }, patience));

  // Past the longest a paste could take to follow the choice.
  bool past = false;
  rig.main->postAfter(
      ShelfPanelHost::pasteDelay + ShelfPanelHost::pasteFrontChecks * ShelfPanelHost::pasteFrontRecheck + 0.5,
      [&] { past = true; });
  ASSERT_TRUE(spinUntil([&] { return past; }, patience));
  EXPECT_EQ(peer.text(), "");
  EXPECT_FALSE(peer.focused());
  EXPECT_TRUE(rig.windowIsKey());
  EXPECT_EQ(rig.beeps, 0);
}

TEST(ShelfPanelHostX11, TheFirstShowingSitsUnderTheTrayIcon) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  ManagedDisplay screen;
  ASSERT_TRUE(screen.start()) << screen.error;
  std::string error;
  auto trayer = tavrin::test::Trayer::start(screen.display(), &error);
  ASSERT_TRUE(trayer) << error;
  ASSERT_TRUE(spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, patience));
  platform::qt::QtTrayIcon icon;
  auto server = tavrin::test::XWindowPlaces::open(screen.display());
  ASSERT_TRUE(server);
  // Until the tray has taken the icon in and placed it, the icon's place
  // says nothing yet.
  ASSERT_TRUE(spinUntil(
      [&] {
        const auto at = icon.geometry();
        const auto window = trayIconWindow();
        const auto placed = window ? server->embedded(*window) : std::nullopt;
        return at && placed && *at == *placed;
      },
      patience));

  // The tray may still resize the icon after placing it once (trayer grows
  // it by a few pixels when its own panel settles), so the window is
  // measured against the place the host was given when it showed.
  std::optional<tavrin::Rect> given;
  RealPanelHost rig(screen.display(), [&] {
    const auto now = icon.geometry();
    if (!given) given = now;
    return now;
  });
  rig.host->openPanel();
  ASSERT_TRUE(spinUntil([&] { return rig.windowIsKey(); }, patience));
  ASSERT_TRUE(given);
  const auto at = *given;
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The window as it stands on screen, its title bar included, once the
  // window manager has framed it and moved it where the host placed it (it
  // frames it first where it was mapped): the content is 360 × 520, the
  // frame around it.
  QRect frame;
  const auto asPlaced = [&] {
    return rig.host->window()->frame() ==
           tavrin::Rect{double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())};
  };
  ASSERT_TRUE(spinUntil(
      [&] {
        const auto outer = server->outerFrame(static_cast<unsigned long>(rig.widget().winId()));
        if (outer) frame = QRect(int(outer->x), int(outer->y), int(outer->width), int(outer->height));
        return outer && frame.top() < rig.widget().geometry().top() && rig.widget().size() == QSize(360, 520) &&
               asPlaced();
      },
      patience))
      << "framed at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << ", content "
      << rig.widget().width() << "x" << rig.widget().height() << ", placed at " << rig.host->window()->frame().x << ","
      << rig.host->window()->frame().y;
  EXPECT_GT(frame.height(), 520) << "the title bar goes around the content";
  // Centred under the icon and 6 px below it, but never nearer than 8 px to
  // the area's edges.
  EXPECT_EQ(frame.left(), std::clamp(int(at.midX()) - 180, area.left() + 8, area.right() + 1 - 8 - 360))
      << "icon at " << at.x << "," << at.y << " " << at.width << "x" << at.height;
  EXPECT_EQ(frame.top(), std::max(int(at.maxY()) + 6, area.top() + 8));
  EXPECT_LE(frame.bottom() + 1, area.bottom() + 1 - 8);
}

}  // namespace shelf_panel_host_x11_test
}  // namespace qel::app
