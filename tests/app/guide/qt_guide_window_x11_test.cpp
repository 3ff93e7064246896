// The guide's window as a real window on a private Xvfb managed by Openbox:
// kept out of the capture from before it shows until it closes, and offered
// by the window manager for closing and moving only. Needs a process whose
// Qt runs on that Xvfb (CTest runs each test in a process of its own).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "app/alert/qt_alert_window.h"
#include "app/curtain/hidden_windows.h"
#include "app/guide/first_run_guide.h"
#include "app/guide/first_run_guide_pages.h"
#include "app/guide/qt_first_run_guide_view.h"
#include "app/guide/qt_guide_controls.h"
#include "app/guide/qt_guide_window.h"
#include "core/manual_queue.h"
#include "platform/fake/defaults.h"
#include "platform/linux/ewmh_workspace.h"
#include "platform/linux/posix_child_process.h"
#include "tests/support/desktop_scheme.h"
#include "tests/support/door_stand_ins.h"
#include "tests/support/managed_desktop.h"
#include "tests/support/openbox.h"
#include "tests/support/qt_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/xvfb_application.h"

namespace qel::app {
namespace qt_guide_window_x11_test {

using tavrin::test::spinUntil;

// What the window manager lets a person do with `window`, by the names of
// its allowed actions; empty until it has taken the window in.
std::set<std::string> allowedActions(tavrin::test::XRoot& root, unsigned long window) {
  std::set<std::string> names;
  for (const uint32_t action : root.items("_NET_WM_ALLOWED_ACTIONS", window))
    for (const char* name :
         {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
          "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_SHADE"})
      if (action == root.atom(name)) names.insert(name);
  return names;
}

// A guide on `main` whose window `maker` makes; the window made last is
// kept in `made`.
std::shared_ptr<FirstRunGuide> guideOn(tavrin::QueuePtr main, GuideWindowMaker maker,
                                       std::shared_ptr<QtGuideWindow>& made) {
  FirstRunGuide::Services services;
  services.main = std::move(main);
  services.defaults = std::make_shared<platform::fake::Defaults>();
  services.host = std::make_shared<tavrin::test::HostStatusBase>();
  services.makeWindow = [&made, maker = std::move(maker)](std::shared_ptr<FirstRunGuideModel> model,
                                                          GuideWindow::Handlers handlers) {
    made = std::static_pointer_cast<QtGuideWindow>(maker(std::move(model), std::move(handlers)));
    return made;
  };
  return FirstRunGuide::make(std::move(services));
}

TEST(GuideWindowX11, TheOpenWindowIsLeftOutOfTheCaptureUntilItCloses) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto desktop = tavrin::test::ManagedDesktop::start(1280, 800, &error);
  ASSERT_TRUE(desktop) << error;
  auto root = tavrin::test::XRoot::open(desktop->display());
  ASSERT_TRUE(root);
  {
    auto main = tavrin::ManualQueue::make("main");
    // The registry and the guide live on the main queue, whose thread the
    // toolkit's (this one) is.
    const tavrin::OnManualQueue playing(*main);
    auto onMain = [&main](const std::function<void()>& work) {
      main->post(work);
      main->runDue();
    };
    // The capture answers only when the test lets it.
    std::vector<std::function<void()>> capture;
    auto hidden = HiddenWindows::make(main, [&](std::function<void()> done) { capture.push_back(std::move(done)); });
    std::shared_ptr<QtGuideWindow> made;
    const auto maker = QtGuideWindow::maker(
        {[&](uint32_t window, std::function<void()> done) { hidden->hide(window, std::move(done)); },
         [&](uint32_t window) { hidden->forget(window); }},
        std::make_shared<tavrin::SystemClock>());
    auto guide = guideOn(main, maker, made);
    onMain([&] { guide->open(false); });
    ASSERT_TRUE(made);
    QWidget* window = made->widget();
    const uint32_t number = made->windowNumber();
    EXPECT_NE(number, 0u);
    EXPECT_EQ(hidden->ids(), std::set<uint32_t>{number});
    EXPECT_FALSE(window->isVisible()) << "shown before the capture left it out";
    // The capture left it out: now it shows.
    onMain([&] {
      for (auto& done : capture) done();
      capture.clear();
    });
    ASSERT_TRUE(spinUntil([&] { return window->isVisible() && window->isActiveWindow(); }));
    EXPECT_EQ(window->size(), QSize(520, 540));
    // Centred on the screen, never at its corner: the frame, or the window
    // inside it where the frame was not known yet when it was placed.
    const QPoint centre = window->screen()->availableGeometry().center();
    EXPECT_LE(std::min((window->frameGeometry().center() - centre).manhattanLength(),
                       (window->geometry().center() - centre).manhattanLength()),
              4)
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavrin Veru"));
    // The mark is its icon, for the title bar and the window switcher.
    EXPECT_FALSE(root->items("_NET_WM_ICON", number).empty()) << "no icon";
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "resizable";
    // The window manager offers to close and move it, and neither to
    // maximise nor to resize it.
    std::set<std::string> actions;
    EXPECT_TRUE(spinUntil([&] {
      actions = allowedActions(*root, number);
      return actions.count("_NET_WM_ACTION_CLOSE") == 1;
    })) << "the window manager never offered to close it";
    for (const char* refused :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
      EXPECT_EQ(actions.count(refused), 0u) << refused;
    EXPECT_EQ(actions.count("_NET_WM_ACTION_MOVE"), 1u);
    // With TAVRIN_SCREENSHOTS naming a folder: the window in its frame, as
    // the window manager draws it (tools/screenshots).
    if (const char* folder = std::getenv("TAVRIN_SCREENSHOTS")) {
      QCoreApplication::processEvents();
      const QPixmap framed = window->screen()->grabWindow(0).copy(window->frameGeometry());
      EXPECT_TRUE(framed.save(QString::fromUtf8(folder) + "/guide-window-openbox.png", "PNG"));
    }
    // Openbox offers to minimise every window of a normal type whatever it
    // asks; opened again from the tray, a minimised guide comes back.
    window->showMinimized();
    ASSERT_TRUE(spinUntil([&] { return window->isMinimized(); }));
    onMain([&] { guide->open(false); });
    EXPECT_TRUE(spinUntil([&] { return !window->isMinimized() && window->isActiveWindow(); })) << "left minimised";

    // Closed, it leaves the registry.
    onMain([&] { window->close(); });
    EXPECT_FALSE(guide->isOpen());
    EXPECT_TRUE(hidden->ids().empty());
    onMain([&] {
      for (auto& done : capture) done();
    });
  }
}

// The desktop as xdg-open and xdg-mime read it from `home`, with one
// browser for web pages, named by $BROWSER and, when `registered`, the
// desktop's default for web addresses too; it runs `body`.
std::filesystem::path browserDesktop(const std::filesystem::path& home, const std::string& body, bool registered) {
  const auto config = home / "config";
  const auto data = home / "data";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(data / "applications");
  const auto browser = home / "browser";
  std::ofstream(browser) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  if (registered) {
    std::ofstream(data / "applications" / "browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << browser.string() << " %u\n";
    std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=browser.desktop\n"
                                               "x-scheme-handler/http=browser.desktop\n";
  }
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_DATA_DIRS", data.c_str(), 1);
  setenv("BROWSER", browser.c_str(), 1);
  // A desktop xdg-open knows nothing of: it takes the generic road.
  for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
    unsetenv(name);
  return browser;
}

// The guide on a real window whose pages open through the real opener; its
// worker's work (the opener, waited for) runs on the test's thread whenever
// the main queue's does.
struct GuideOnTheDesktop {
  // The test's browsers all end by themselves, and the opener is a shell
  // script that starts several more: on a loaded machine it has taken more
  // than the host's few seconds to end, and would count as having taken
  // the page. Waited for to its end, it tells what it did.
  static constexpr double patience = 60;

  explicit GuideOnTheDesktop(const tavrin::test::TempHome& home) {
    services.main = main;
    services.worker = tavrin::ManualQueue::make("worker", main->timeline());
    services.defaults = std::make_shared<platform::fake::Defaults>();
    services.host = std::make_shared<tavrin::test::HostStatusBase>();
    services.workspace = std::make_shared<platform::linux::EwmhWorkspace>(
        nullptr, std::make_shared<platform::linux::PosixChildProcess>(std::make_shared<tavrin::SystemClock>()),
        "xdg-open", patience);
    services.alerts = ModelessAlerts::make(main, &QtAlertWindow::make);
    // Tailscale is nowhere: the button opens its download page.
    services.tailscaleCandidates = {(home.root() / "no-tailscale").string()};
    services.makeWindow = [this](std::shared_ptr<FirstRunGuideModel> model, GuideWindow::Handlers handlers) {
      made = std::static_pointer_cast<QtGuideWindow>(maker(std::move(model), std::move(handlers)));
      return made;
    };
    guide = FirstRunGuide::make(services);
  }
  bool untilOnMain(const std::function<bool()>& done) {
    return spinUntil(
        [&] {
          main->runDue();
          return done();
        },
        patience);
  }
  // Opens the guide and presses its way to the Tailscale button.
  ::testing::AssertionResult pressGetTailscale() {
    main->post([&] {
      guide->open(false);
      made->bringToFront();
    });
    main->runDue();
    if (!made) return ::testing::AssertionFailure() << "no window";
    if (!untilOnMain([&] { return made->widget()->isVisible(); })) return ::testing::AssertionFailure() << "not shown";
    if (!pressed("はじめる")) return ::testing::AssertionFailure() << "no first button";
    if (!untilOnMain([&] { return pressed("Tailscale を入手する"); }))
      return ::testing::AssertionFailure() << "no Tailscale button";
    return ::testing::AssertionSuccess();
  }
  bool pressed(const QString& label) {
    for (auto* button : made->view()->buttons())
      if (button->label() == label) {
        button->click();
        return true;
      }
    return false;
  }
  static QMessageBox* shownAlert() {
    for (auto* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
  }
  void stop() {
    main->post([&] { guide->stop(); });
    main->runDue();
  }

  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  const tavrin::OnManualQueue playing{*main};
  std::shared_ptr<QtGuideWindow> made;
  GuideWindowMaker maker = QtGuideWindow::maker({}, std::make_shared<tavrin::SystemClock>());
  FirstRunGuide::Services services;
  std::shared_ptr<FirstRunGuide> guide;
};

// Under a bare window manager no default is set for web addresses, and the
// browser is only named by $BROWSER: the opener alone decides, and the page
// reaches the browser with no alert.
TEST(GuideWindowX11, ABrowserNamedOnlyByTheSessionTakesThePage) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  tavrin::test::TempHome home;
  const auto record = home.root() / "opened";
  browserDesktop(home.root(), "printf '%s\\n' \"$*\" >> '" + record.string() + "'", false);
  std::string error;
  auto desktop = tavrin::test::ManagedDesktop::start(1280, 800, &error);
  ASSERT_TRUE(desktop) << error;
  {
    GuideOnTheDesktop rig(home);
    ASSERT_TRUE(rig.pressGetTailscale());
    ASSERT_TRUE(rig.untilOnMain([&] { return std::filesystem::exists(record); })) << "the browser was not started";
    // The opener's answer reaches the main queue, where an alert would be
    // made at once.
    rig.main->runDue();
    QApplication::processEvents();
    std::ifstream in(record);
    std::string opened;
    std::getline(in, opened);
    EXPECT_EQ(opened, FirstRunGuide::tailscaleDownload);
    EXPECT_EQ(GuideOnTheDesktop::shownAlert(), nullptr) << "an alert came up";
    rig.stop();
  }
}

// The guide's "Tailscale を入手する" with a browser that is set but fails:
// the real opener is started and waited for, and its failure reaches the
// page's badge and an alert on the screen that tells what failed. Named by
// $BROWSER alone on a bare window manager, the opener says it found no way
// to open the page, yet the alert says the set browser failed, not that no
// program is set; as the desktop's default for web addresses, the opener
// says the program failed.
TEST(GuideWindowX11, ABrowserThatFailsIsToldOnThePageAndInAnAlert) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto desktop = tavrin::test::ManagedDesktop::start(1280, 800, &error);
  ASSERT_TRUE(desktop) << error;
  const auto url = FirstRunGuide::tailscaleDownload;
  for (const auto& [registered, told] :
       {std::pair{false, DesktopLink::browserFailedText(url)}, std::pair{true, DesktopLink::notTakenText(url)}}) {
    SCOPED_TRACE(registered ? "the desktop's default" : "named by BROWSER alone");
    tavrin::test::TempHome home;
    browserDesktop(home.root(), "exit 1", registered);
    GuideOnTheDesktop rig(home);
    ASSERT_TRUE(rig.pressGetTailscale());
    // The opener ends with a failure long before its deadline.
    ASSERT_TRUE(rig.untilOnMain([&] { return GuideOnTheDesktop::shownAlert() != nullptr; })) << "no alert";
    QMessageBox* box = GuideOnTheDesktop::shownAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QString::fromUtf8(DesktopLink::failedTitle));
    // The box breaks its lines where they would be too long: compared
    // without the breaks.
    const auto unbroken = [](QString text) { return text.remove(QLatin1Char('\n')); };
    EXPECT_EQ(unbroken(box->informativeText()).toStdString(), unbroken(QString::fromStdString(told)).toStdString());
    // The page drawn anew says so in its badge.
    QWidget* window = rig.made->widget();
    const auto badgeSays = [&](const QString& words) {
      // The badge has no meta-object of its own, so qobject_cast would take
      // any widget for one.
      for (auto* child : window->findChildren<QWidget*>())
        if (auto* shown = dynamic_cast<StatusBadgeView*>(child);
            shown && shown->isVisibleTo(window) && shown->text() == words)
          return true;
      return false;
    };
    EXPECT_TRUE(rig.untilOnMain([&] { return badgeSays(QString::fromUtf8("ブラウザーでページを開けませんでした")); }))
        << "the page does not say it could not open the page";
    box->close();
    rig.stop();
  }
}

// A colour scheme as the desktop's settings write it.
void writeScheme(const std::filesystem::path& file, bool dark) {
  std::ofstream out(file, std::ios::trunc);
  const char* window = dark ? "42,46,50" : "239,240,241";
  const char* view = dark ? "27,30,32" : "255,255,255";
  const char* text = dark ? "252,252,252" : "35,38,41";
  for (const char* group : {"Colors:Window", "Colors:View", "Colors:Button"})
    out << "[" << group << "]\nBackgroundNormal=" << (group[7] == 'V' ? view : window) << "\nForegroundNormal=" << text
        << "\n";
  out << "[Colors:Selection]\nBackgroundNormal=61,174,233\nForegroundNormal=252,252,252\n";
}

// The desktop's colour scheme turns dark while the guide is open, as a
// desktop turns it: its settings file written anew and the change announced
// on the session bus, Qt's palette taken from the desktop's theme (never set
// by the application). The guide's ground and texts follow at once, and
// back. A process of its own: the session bus Qt connects to is taken at
// the first application of a process.
TEST(GuideSchemeX11, FollowsTheDesktopsColourSchemeWhileOpen) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto desktop = tavrin::test::DesktopSchemeApplication::start(1280, 800, &error);
  ASSERT_TRUE(desktop) << error;
  {
    auto main = tavrin::ManualQueue::make("main");
    const tavrin::OnManualQueue playing(*main);
    std::shared_ptr<QtGuideWindow> made;
    const auto maker = QtGuideWindow::maker({}, std::make_shared<tavrin::SystemClock>());
    auto guide = guideOn(main, maker, made);
    main->post([&] {
      guide->open(false);
      made->bringToFront();
    });
    main->runDue();
    ASSERT_TRUE(made);
    QWidget* window = made->widget();
    ASSERT_TRUE(spinUntil([&] { return window->isVisible(); }));
    // The ground at a corner, and the page's heading.
    const auto ground = [&] { return window->grab().toImage().pixelColor(3, 3).rgb() & 0xFFFFFFu; };
    const auto heading = [&]() -> QRgb {
      for (auto* label : window->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty() && label->font().pixelSize() >= 20)
          return label->palette().color(QPalette::WindowText).rgb() & 0xFFFFFFu;
      return 0;
    };
    EXPECT_EQ(ground(), 0xFFF8F0u);
    EXPECT_EQ(heading(), 0x17191Fu);
    for (const bool dark : {true, false}) {
      ASSERT_TRUE(desktop->turn(dark));
      const QRgb wantGround = dark ? 0x17191Fu : 0xFFF8F0u, wantHeading = dark ? 0xFFF8F0u : 0x17191Fu;
      EXPECT_TRUE(spinUntil([&] { return ground() == wantGround && heading() == wantHeading; }, 20))
          << (dark ? "dark" : "light") << ": ground " << std::hex << ground() << ", heading " << heading();
    }
    main->post([&] { made->close(); });
    main->runDue();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace qt_guide_window_x11_test
}  // namespace qel::app
