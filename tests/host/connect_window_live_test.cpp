// The pairing window in the host app's own process under a private Xvfb:
// the Qt views on Qt's loop, the real capture of that display, an interface
// list that offers the Tailscale address 100.64.0.7 (the device itself dials
// 127.0.0.1), and the device's own session. What a camera would read off the
// window, what the device sees of it, the new token and the copy. The host
// takes any free port, which every code and copy must carry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/alert/qt_alert_window.h"
#include "app/connect/connect_controller.h"
#include "app/connect/qt_connect_view.h"
#include "app/connect/qt_connect_window.h"
#include "app/curtain/hidden_windows.h"
#include "app/look/qt_look.h"
#include "app/settings/link_settings_model.h"
#include "app/tray/tray_feature.h"
#include "host/host_app.h"
#include "hostkit/session/token_store.h"
#include "platform/fake/tray_icon.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/qt/qt_main_queue.h"
#include "tests/host/tray_device.h"
#include "tests/support/child_output.h"
#include "tests/support/loopback_wake_environment.h"
#include "tests/support/qt_application.h"
#include "tests/support/qt_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/x_clipboard.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace connect_window_live_test {

using tavrin::test::spinUntil;

class SilentTray final : public TrayView {
 public:
  void build(Handlers) override {}
  void showIcon(const TrayIconLook&) override {}
  void showMenu(const std::vector<MenuEntry>&) override {}
  void installMainMenu(const std::vector<MenuEntry>&, uint64_t) override {}
};

bool bright(const uint8_t* pixel) { return pixel[0] > 225 && pixel[1] > 225 && pixel[2] > 225; }

// The share of bright pixels of a bitmap inside a rectangle given as
// fractions of its size.
double brightShare(const platform::RGBABitmap& bitmap, QRectF area) {
  if (bitmap.width == 0) return 0;
  const int left = static_cast<int>(area.left() * bitmap.width), right = static_cast<int>(area.right() * bitmap.width);
  const int top = static_cast<int>(area.top() * bitmap.height),
            bottom = static_cast<int>(area.bottom() * bitmap.height);
  int count = 0, all = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x, ++all)
      count += bright(&bitmap.pixels[static_cast<size_t>(y) * bitmap.bytesPerRow + static_cast<size_t>(x) * 4]);
  return all ? static_cast<double>(count) / all : 0;
}

class ConnectWindowLive : public ::testing::Test {
 protected:
  static constexpr int width = 640;
  static constexpr int height = 480;

  void SetUp() override {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(width, height, &error);
    ASSERT_TRUE(xvfb) << error;
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    tavrin::test::widgetApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "another test of this process made the application";
    environment = std::make_shared<tavrin::test::LoopbackWakeEnvironment>(home.paths(), xvfb->display());
    main = tavrin::QtMainQueue::make("main");
    // Port 0, as TAVRIN_PORT=0: the codes must carry the port it took.
    HostApp::Setup setup{{0, true}, environment, {}, 3};
    setup.main = main;
    setup.onMainThread = [thread = std::this_thread::get_id()] { return std::this_thread::get_id() == thread; };
    setup.desktop.tray = std::make_shared<platform::fake::TrayIcon>();
    pasteboard = platform::linux::X11Pasteboard::open(
        {.png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
    setup.desktop.pasteboard = pasteboard;
    setup.views.tray.makeView = [] { return std::make_unique<SilentTray>(); };
    setup.alerts = ModelessAlerts::make(main, &QtAlertWindow::make);
    setup.views.connectWindow = [this] {
      ++made;
      return QtConnectWindow::make();
    };
    app = std::make_unique<HostApp>(std::move(setup));
    std::string link;
    app->start([&](const std::string& text) { link = text; });
    ASSERT_TRUE(spinUntil([&] { return !link.empty(); }, 20));
    const std::string prefix = "corvane://127.0.0.1:";
    ASSERT_TRUE(link.starts_with(prefix)) << link;
    port = static_cast<uint16_t>(std::stoi(link.substr(prefix.size())));
    ASSERT_NE(port, 0);
    // The Tailscale address appears once the host listens on 127.0.0.1.
    environment->interfaces->set(std::vector<platform::InterfaceAddress>{
        {"tailscale0", platform::InterfaceAddress::Family::ipv4, "100.64.0.7", true, "255.192.0.0", true, false, 3}});
  }
  void TearDown() override {
    devices.clear();
    if (app) app->stop();
    // Everything that holds a window, the main queue or an X connection goes
    // before the application, and the application before the X server: the
    // server's end would break the connections, and Xlib ends the process.
    // The queue's waiting work goes first, as the application would drop it
    // under a lock the queue takes again when the work held its last owner.
    app.reset();
    if (main) main->close();
    main.reset();
    environment.reset();
    pasteboard.reset();
    tavrin::test::endWidgetApplication();
    xvfb.reset();
  }

  std::string token() const {
    return TokenStore(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()))
        .token()
        .value_or("");
  }
  void chooseConnect() {
    app->find<TrayController>()->choose(app->find<TrayController>()->menu().entry("connectItem"));
  }
  QtConnectWindow& window() { return *static_cast<QtConnectWindow*>(app->find<ConnectController>()->window()); }
  // What zbarimg reads off the window as it is drawn now.
  std::string scanned() {
    const auto png = home.root() / "window.png";
    if (!renderToPng(window().widget(), QString::fromStdString(png.string()))) return {};
    auto said = tavrin::test::childOutput({"/usr/bin/zbarimg", "--nodbus", "--raw", "-q", png.string()});
    while (!said.empty() && said.back() == '\n') said.pop_back();
    return said;
  }
  TrayDevice& connectDevice(const std::string& with) {
    devices.push_back(std::make_unique<TrayDevice>());
    devices.back()->connect(port, with);
    return *devices.back();
  }
  static std::optional<tavrin::client::RemoteStatus> lastStatus(TrayDevice& device) {
    std::lock_guard lock(device.mutex);
    if (device.statuses.empty()) return std::nullopt;
    return device.statuses.back();
  }
  // The open question's box, once it shows.
  static QMessageBox* question() {
    QMessageBox* found = nullptr;
    spinUntil([&] {
      for (auto* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) found = box;
      return found != nullptr;
    });
    return found;
  }
  static QAbstractButton* buttonOf(QMessageBox* box, const char* title) {
    for (auto* button : box->buttons())
      if (button->text() == QString::fromUtf8(title)) return button;
    return nullptr;
  }

  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  tavrin::test::TempHome home;
  uint16_t port = 0;
  std::shared_ptr<tavrin::test::LoopbackWakeEnvironment> environment;
  std::shared_ptr<tavrin::QtMainQueue> main;
  int made = 0;
  std::vector<std::unique_ptr<TrayDevice>> devices;
  std::shared_ptr<platform::linux::X11Pasteboard> pasteboard;
  std::unique_ptr<HostApp> app;
};

TEST_F(ConnectWindowLive, OneWindowCentredOnceReadsThePlainLinkAndStaysOutOfTheDevicesPicture) {
  chooseConnect();
  ASSERT_TRUE(spinUntil([&] { return app->find<ConnectController>()->window() && window().visible(); }, 10));
  const auto prefix = "corvane://100.64.0.7:" + std::to_string(port) + "/#t=";
  EXPECT_EQ(scanned(), prefix + token());
  EXPECT_EQ(scanned().find("n="), std::string::npos);
  EXPECT_EQ(window().widget().windowTitle(), QString::fromUtf8("新しい機器をつなぐ"));
  const auto centred = window().widget().frameGeometry().center();
  EXPECT_LE((centred - QPoint(width / 2, height / 2)).manhattanLength(), 4);
  EXPECT_TRUE(app->find<HiddenWindows>()->ids().contains(window().windowNumber()));

  // Moved away and chosen again: the same window, where it was.
  window().widget().move(10, 10);
  chooseConnect();
  tavrin::test::spinFor(0.3);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(window().widget().pos(), QPoint(10, 10));
  EXPECT_EQ(scanned(), prefix + token());

  // The device sees the screen without the window: where a person sees the
  // white card, the device's picture shows what lies beneath.
  auto& device = connectDevice(token());
  ASSERT_TRUE(spinUntil([&] { return device.live(); }, 30));
  const auto geometry = window().widget().geometry();
  const QRectF area(static_cast<double>(geometry.x()) / width, static_cast<double>(geometry.y()) / height,
                    static_cast<double>(geometry.width()) / width, static_cast<double>(geometry.height()) / height);
  tavrin::test::XScene scene(xvfb->display());
  ASSERT_TRUE(scene.ok());
  // The scene's own red window, out of the way.
  scene.moveRed(width - 20, height - 20);
  ASSERT_TRUE(spinUntil([&] { return brightShare(scene.root(width, height), area) > 0.3; }, 10));
  ASSERT_TRUE(spinUntil([&] { return device.picture().width > 0; }, 20));
  tavrin::test::spinFor(1.5);
  EXPECT_LT(brightShare(device.picture(), area), 0.05);
  // The measure sees the window once the capture no longer leaves it out.
  const auto number = window().windowNumber();
  main->post([hidden = app->find<HiddenWindows>(), number] { hidden->forget(number); });
  EXPECT_TRUE(spinUntil(
      [&] {
        // Drawn again, so the screen changes and a new frame goes out.
        window().widget().repaint();
        return brightShare(device.picture(), area) > 0.3;
      },
      20));
}

TEST_F(ConnectWindowLive, ANewTokenSendsTheDeviceAwayOnlyWhenAskedFor) {
  chooseConnect();
  ASSERT_TRUE(spinUntil([&] { return app->find<ConnectController>()->window() && window().visible(); }, 10));
  const auto old = token();
  auto& device = connectDevice(old);
  ASSERT_TRUE(spinUntil([&] { return device.live(); }, 30));

  // "やめる" and Escape change nothing.
  app->find<PassphrasePage>()->regenerate();
  auto* box = question();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QString::fromUtf8("合言葉を作り直しますか？"));
  QTest::mouseClick(buttonOf(box, "やめる"), Qt::LeftButton);
  app->find<PassphrasePage>()->regenerate();
  box = question();
  ASSERT_NE(box, nullptr);
  QTest::keyClick(box, Qt::Key_Escape);
  tavrin::test::spinFor(0.5);
  EXPECT_EQ(token(), old);
  EXPECT_TRUE(device.live());

  app->find<PassphrasePage>()->regenerate();
  box = question();
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(buttonOf(box, "作り直す"), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return token() != old && !device.live(); }, 20));
  const auto fresh = token();
  EXPECT_TRUE(spinUntil([&] { return scanned().ends_with("#t=" + fresh); }, 10));
  auto& stale = connectDevice(old);
  const auto wrongToken = tavrin::client::RemoteStatus::stopped(
      "合言葉が違います。デバイスの一覧から、このパソコンを追加し直してください。");
  EXPECT_TRUE(spinUntil([&] { return lastStatus(stale) == wrongToken; }, 20));
  auto& again = connectDevice(fresh);
  EXPECT_TRUE(spinUntil([&] { return again.live(); }, 30));
}

TEST_F(ConnectWindowLive, TheCopyPutsTheNamedLinkConcealedAndKeepsItOffTheDisk) {
  chooseConnect();
  ASSERT_TRUE(spinUntil([&] { return app->find<ConnectController>()->window() && window().visible(); }, 10));
  ASSERT_NE(window().view(), nullptr);
  window().view()->copyButton().click();
  ASSERT_TRUE(pasteboard->owned(10));
  const auto copied = tavrin::test::Xclip({"-o", "-t", "UTF8_STRING"}).output();
  ASSERT_TRUE(copied);
  // The named link of the address and token in force.
  EXPECT_EQ(copied, app->kit().pairing()->connectionLink("100.64.0.7"));
  EXPECT_NE(copied->find("n="), std::string::npos);
  EXPECT_NE(copied->find("t=" + token()), std::string::npos);
  const auto targets = tavrin::test::Xclip({"-o", "-t", "TARGETS"}).output();
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("x-kde-passwordManagerHint"), std::string::npos) << *targets;

  // The shelf lists it as a connection, held in memory only.
  const auto rows = app->kit().shelfAccess()->rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows.front().connection);
  EXPECT_TRUE(rows.front().expires);
  EXPECT_EQ(app->kit().shelfAccess()->text(rows.front().id), copied);
  std::ifstream index(home.paths().shelfFolder() / "index.json");
  const std::string written((std::istreambuf_iterator<char>(index)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.find(token()), std::string::npos);
}

}  // namespace connect_window_live_test
}  // namespace qel::app
