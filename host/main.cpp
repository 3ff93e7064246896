// The host process: the tray application where a display is reachable, the
// headless host otherwise (or with --headless); both listen for devices
// until SIGINT or SIGTERM. The screenshot switches render and exit first.
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QThread>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/alert/modeless_alert.h"
#include "app/alert/qt_alert_window.h"
#include "app/curtain/qt_cover_windows.h"
#include "app/guide/qt_first_run_guide_snapshot.h"
#include "app/look/qt_look.h"
#include "app/peers/peer_ask.h"
#include "app/plug/qt_app_views.h"
#include "app/shelf_window/qt_shelf_panel_snapshot.h"
#include "core/data_home.h"
#include "core/log.h"
#include "host/host_app.h"
#include "host/launch_options.h"
#include "host/stop_deadline.h"
#include "host/stop_signals.h"
#include "platform/large_blocks.h"
#include "platform/linux/environment.h"
#include "platform/linux/input_sources.h"
#include "platform/linux/socket_single_instance.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/x11_clipboard_reader.h"
#include "platform/linux/x11_global_hot_key.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/linux/xdg_link_handler.h"
#include "platform/linux/xdg_login_item.h"
#include "platform/log_writer.h"
#include "platform/open_file_limit.h"
#include "platform/qt/clipboard_hand_over.h"
#include "platform/qt/dbus_notifier.h"
#include "platform/qt/dbus_power_assertions.h"
#include "platform/qt/logind_lock_state.h"
#include "platform/qt/qt_file_dialog.h"
#include "platform/qt/qt_key_monitor.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_screen_changes.h"
#include "platform/qt/qt_tray_icon.h"
#include "platform/qt/screen_notifications.h"

namespace {

using platform::linux::SocketSingleInstance;
using qel::app::HostApp;
using qel::app::HostSettings;
using qel::app::LaunchOptions;
using qel::app::StopDeadline;
using qel::app::StopSignals;

// The screenshots of a window, rendered offscreen before any service, token
// or file exists. Their renderers come with the windows they show.
int runSnapshot(const LaunchOptions& options, int& argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  qel::app::useLookStyle();
  if (options.mode == LaunchOptions::Mode::shelfPanelSnapshot) {
    // The run starts from the user's defaults and writes none of them; the
    // sample shelf lives in this user's private temporary folder.
    auto environment = std::make_shared<platform::linux::Environment>();
    const auto temporary = environment->paths().privateTemporary();
    if (!temporary) {
      tavrin::Log::info("screenshots: no private temporary folder for the sample shelf");
      return 0;
    }
    return qel::app::ShelfPanelSnapshot::run(
        {options.folder, *temporary, environment->defaults(), environment->imageCodec(), {}});
  }
  // The guide's pages in every state, light then dark.
  if (options.mode == LaunchOptions::Mode::onboardingSnapshot) qel::app::renderGuideSnapshots(options.folder);
  return 0;
}

void logStop(int received) {
  tavrin::Log::info(received == SIGINT ? "stopping (interrupted)" : "stopping (terminated)");
}

// The link carries the token: standard output only, never the log.
void printLink(const std::string& link) {
  std::fprintf(stdout, "%s\n", link.c_str());
  std::fflush(stdout);
}

HostApp::Setup baseSetup(const HostSettings& settings, bool ibusSilenceSaid = false) {
  auto environment = std::make_shared<platform::linux::Environment>();
  if (ibusSilenceSaid) environment->ibusSilenceSaid();
  return {settings, environment, {}, 4};
}

// How long IBus may take to answer before the application starts.
constexpr double ibusAnswerSeconds = 0.5;

// Qt's IBus input context, asked for by the desktop, waits for the daemon
// while the application object is made, for as long as it takes: a stopped
// daemon would hold the host before it ever listens. Decided before Qt
// starts: with a silent daemon our windows take Qt's plain composing input.
// Whether that was said.
bool chooseInputContext() {
  const char* module = std::getenv("QT_IM_MODULE");
  if (!module || std::string_view(module) != "ibus") return false;
  const char* display = std::getenv("DISPLAY");
  if (!platform::linux::InputSources::ibusSilent(tavrin::processEnvironment(), display ? display : "",
                                                 ibusAnswerSeconds))
    return false;
  qputenv("QT_IM_MODULE", "compose");
  tavrin::Log::info(
      "input method: IBus does not answer; keys and text reach windows as they come, and this host's windows go "
      "without an input method");
  return true;
}

// Ends a headless run whose start could not listen: no one is there to see
// the host wait for a port another program holds.
class HeadlessEvents final : public qel::HostEvents {
 public:
  void listening(const std::vector<std::string>& problems, bool starting) override {
    if (!starting || problems.empty()) return;
    std::lock_guard lock(mutex_);
    failed_ = true;
    ended_.notify_all();
  }
  // A stop signal, on the signals' thread.
  void signalled(int received) {
    std::lock_guard lock(mutex_);
    if (failed_ || signalled_) return;
    logStop(received);
    signalled_ = true;
    ended_.notify_all();
  }
  // Waits for a stop signal or a failed start; the exit status.
  int wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return failed_ || signalled_; });
    const bool failed = failed_ && !signalled_;
    lock.unlock();
    if (failed) tavrin::Log::info("stopping: could not listen");
    return failed ? 1 : 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool failed_ = false;
  bool signalled_ = false;
};

// The desktop's clipboard as the tray application owns it: on an X
// connection and a thread of its own, so that a program asking for our copy
// without pause costs the event loop nothing.
std::shared_ptr<platform::linux::X11Pasteboard> openPasteboard() {
  return platform::linux::X11Pasteboard::open(
      {.png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
}

// The desktop session's services, over Qt and D-Bus; after the application
// object, on its thread.
platform::Desktop qtDesktop(platform::Environment& environment, const tavrin::QueuePtr& main,
                            std::shared_ptr<platform::Pasteboard> pasteboard) {
  platform::Desktop desktop;
  desktop.lockState = std::make_shared<platform::qt::LogindLockState>(QDBusConnection::systemBus());
  desktop.power =
      std::make_shared<platform::qt::DBusPowerAssertions>(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
  desktop.watchScreens = platform::qt::watchScreens;
  // The curtain covers the screens with windows of this loop.
  desktop.covers = std::make_shared<qel::app::QtCoverWindows>();
  desktop.screenChanges = std::make_shared<platform::qt::QtScreenChanges>();
  desktop.inputBlocker = environment.inputBlocker(main);
  // The desktop's clipboard joins the shelf; the bridge reads the
  // clipboard's state when it is made.
  desktop.pasteboard = std::move(pasteboard);
  // On a connection of its own, so a slow program never holds Qt's.
  desktop.clipboardReader = platform::linux::X11ClipboardReader::open({});
  desktop.notifier = std::make_shared<platform::qt::DBusNotifier>(QDBusConnection::sessionBus());
  // On a connection of its own, to the display Qt runs on.
  desktop.hotKey = platform::linux::X11GlobalHotKey::open({});
  desktop.beep = [] { QApplication::beep(); };
  desktop.keyMonitor = std::make_shared<platform::qt::QtKeyMonitor>(environment.keyLayout());
  desktop.fileDialog = std::make_shared<platform::qt::QtFileDialog>();
  desktop.loginItem = std::make_shared<platform::linux::XdgLoginItem>(environment.paths().configHome / "autostart");
  desktop.linkHandler = std::make_shared<platform::linux::XdgLinkHandler>(platform::linux::XdgLinkHandler::Setup{
      environment.paths().dataHome, environment.paths().configHome,
      platform::linux::XdgLinkHandler::dataDirsOf(std::getenv("XDG_DATA_DIRS")), environment.childProcess(),
      platform::linux::XdgLoginItem::runningProgram});
  return desktop;
}

int runHeadless(const HostSettings& settings, StopSignals& stopSignals, StopDeadline& deadline) {
  auto events = std::make_shared<HeadlessEvents>();
  HostApp app(baseSetup(settings));
  app.kit().addObserver(events);
  app.start(printLink);
  stopSignals.handOver([events](int received) { events->signalled(received); });
  const int status = events->wait();
  deadline.waitingFor("the host to stop");
  app.stop();
  return status;
}

// The tray application runs once per user: a later launch hands the
// running one its links (or asks it to reopen) and ends. The first instance,
// or nothing when this launch is to end with `status`.
std::shared_ptr<SocketSingleInstance> claimInstance(const LaunchOptions& options, int& status) {
  const auto folder = SocketSingleInstance::folder(tavrin::processEnvironment());
  if (!folder) {
    tavrin::Log::info("instance: no private folder for the running instance's socket");
    status = 1;
    return nullptr;
  }
  const auto lines =
      options.links.empty() ? std::vector<std::string>{platform::SingleInstance::reopenLine} : options.links;
  auto claim = SocketSingleInstance::claim(*folder, lines);
  if (auto* first = std::get_if<SocketSingleInstance::First>(&claim)) return std::move(*first);
  if (std::holds_alternative<SocketSingleInstance::Forwarded>(claim)) {
    tavrin::Log::info(options.links.empty()
                          ? "handed to the running host: reopen"
                          : "handed to the running host: " + std::to_string(lines.size()) + " link(s)");
    status = 0;
    return nullptr;
  }
  tavrin::Log::info("instance: " + std::get<std::string>(claim));
  status = 1;
  return nullptr;
}

// What the desktop's task list and window manager show for every window
// of ours: the application's name in each title, and the class and desktop
// name of the desktop entry, so that a switcher finds the entry's name and
// icon. Before the application object: the class is read as the first
// window is made.
void nameTheApplication() {
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavrin Veru"));
  QCoreApplication::setApplicationName(QStringLiteral("jp.fenwit.corvane.host"));
  QGuiApplication::setDesktopFileName(QStringLiteral("jp.fenwit.corvane.host"));
}

// The longest wait for the clipboard manager as the tray application ends.
constexpr double clipboardManagerSeconds = 1.0;

// The tray application's run inside its application object: the host, its
// windows and the loop, until the loop ends; everything of it is gone when
// this returns, while the application object still lives.
int runTrayLoop(QApplication& qt, const std::shared_ptr<tavrin::QtMainQueue>& main, const HostSettings& settings,
                StopSignals& stopSignals, const LaunchOptions& options,
                const std::shared_ptr<SocketSingleInstance>& instance, StopDeadline& deadline, bool ibusSilenceSaid,
                const std::shared_ptr<platform::linux::X11Pasteboard>& pasteboard) {
  auto setup = baseSetup(settings, ibusSilenceSaid);
  setup.main = main;
  setup.onMainThread = [] { return QThread::currentThread() == QCoreApplication::instance()->thread(); };
  setup.desktop = qtDesktop(*setup.environment, main, pasteboard);
  // Share questions are asked in a modeless alert; they outlive the host kit,
  // which holds them only weakly.
  const auto alerts = qel::app::ModelessAlerts::make(main, &qel::app::QtAlertWindow::make);
  const auto shareQuestion = qel::app::PeerAsk::make(alerts, main);
  setup.askToShare = qel::app::PeerAsk::asking(shareQuestion);
  setup.alerts = alerts;
  // The tray's icon is the application's face.
  auto tray = std::make_shared<platform::qt::QtTrayIcon>();
  setup.desktop.tray = tray;
  setup.views = qel::app::qtViews(tray);
  // Quitting ends the loop at once and the host then stops as on a signal:
  // no window is asked to close first, so none (an open question) can keep
  // the application from ending.
  setup.quit = [&deadline] {
    deadline.waitingFor("the event loop to end");
    QCoreApplication::exit(0);
  };
  setup.desktop.instance = instance;
  setup.links = options.links;
  HostApp app(std::move(setup));
  app.start(printLink);

  // A signal ends the loop; the stop below runs on the loop's thread.
  stopSignals.handOver([&deadline, main](int received) {
    logStop(received);
    deadline.waitingFor("the event loop to end");
    main->post([] { QCoreApplication::exit(0); });
  });
  const int status = qt.exec();
  // Nothing is copied from here on: the desktop's clipboard manager takes
  // our copy while the host stops, and the wait after the stop is only for
  // what is left of its time.
  if (pasteboard) pasteboard->askHandOver(clipboardManagerSeconds);
  deadline.waitingFor("the host to stop");
  // A later signal finds the stop under way, which the deadline bounds.
  stopSignals.handOver([](int) {});
  // A launch from now on starts a host of its own.
  instance->stop();
  app.stop();
  deadline.waitingFor("the windows to close");
  return status;
}

// The tray application: Qt's loop is the main queue, no window at start,
// and closing the last window does not quit.
int runTray(const HostSettings& settings, StopSignals& stopSignals, int& argc, char** argv,
            const LaunchOptions& options, std::shared_ptr<SocketSingleInstance> instance, StopDeadline& deadline) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  const bool ibusSilenceSaid = chooseInputContext();
  nameTheApplication();
  // Outlives the application object: work still posted when the loop ends
  // is dropped with it and may hold the last other reference to the queue.
  std::shared_ptr<tavrin::QtMainQueue> main;
  QApplication qt(argc, argv);
  qel::app::useLookStyle();
  QApplication::setQuitOnLastWindowClosed(false);
  main = tavrin::QtMainQueue::make("main");
  // Outlives the host: our copy stays on the clipboard until the clipboard
  // manager was asked to keep it.
  auto pasteboard = openPasteboard();
  const int status =
      runTrayLoop(qt, main, settings, stopSignals, options, instance, deadline, ibusSilenceSaid, pasteboard);
  // What is still posted is dropped here, while the application object
  // lives; then windows deleted late go too.
  main->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The desktop's clipboard manager may keep what we put on the clipboard;
  // one that never answers holds the stop no longer than this.
  deadline.waitingFor("the clipboard manager");
  using HandOver = platform::linux::X11Pasteboard::HandOver;
  const bool silent = pasteboard && pasteboard->handOver(clipboardManagerSeconds) == HandOver::noAnswer;
  pasteboard.reset();
  // What Qt's own windows copied or selected; a manager that was silent
  // just now is not waited for again.
  if (platform::qt::handClipboardOver(silent ? 0 : clipboardManagerSeconds) ==
          platform::qt::ClipboardHandOver::noAnswer ||
      silent)
    tavrin::Log::info("clipboard: the clipboard manager did not answer; our copy goes with the host");
  deadline.waitingFor("the application object to end");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a stop asked while the host starts (which may wait for a
  // slow disk or a desktop service) ends it at once.
  StopSignals stopSignals([](int received) {
    logStop(received);
    _exit(0);
  });
  const auto parsed = LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "QelHost: %s\n", error->c_str());
    return 2;
  }
  const auto& options = std::get<LaunchOptions>(parsed);
  if (options.mode == LaunchOptions::Mode::help) {
    std::fputs(LaunchOptions::usage(), stdout);
    return 0;
  }
  if (options.mode == LaunchOptions::Mode::shelfPanelSnapshot ||
      options.mode == LaunchOptions::Mode::onboardingSnapshot)
    return runSnapshot(options, argc, argv);

  const auto settings = HostSettings::fromEnvironment([](const char* name) { return std::getenv(name); });
  if (const auto* error = std::get_if<std::string>(&settings)) {
    std::fprintf(stderr, "QelHost: %s\n", error->c_str());
    return 2;
  }
  const bool tray = options.mode == LaunchOptions::Mode::normal && platform::linux::Environment::displayReachable();
  // From here on no thread waits for standard error: a reader that stalls
  // costs log lines, not the host.
  platform::keepFewHeaps();
  platform::LogWriter log(std::make_shared<tavrin::SystemClock>());
  // Until the host can stop in order, a stop writes the log out and ends it.
  stopSignals.handOver([&log](int received) {
    logStop(received);
    log.stop(0.5);
    _exit(0);
  });
  // Before the log goes: no signal reaches it after.
  const auto finish = [&](int status) {
    stopSignals.handOver(nullptr);
    log.stop(0.5);
    return status;
  };
  platform::mapLargeBlocksApart();
  // Every connection is a descriptor; run out of them as late as allowed.
  if (const auto limit = platform::raiseOpenFileLimit(); limit && limit->after != limit->before)
    tavrin::Log::info("open files: limit raised from " + std::to_string(limit->before) + " to " +
                      std::to_string(limit->after));
  std::shared_ptr<SocketSingleInstance> instance;
  if (tray) {
    int ended = 0;
    instance = claimInstance(options, ended);
    if (!instance) return finish(ended);
  } else if (!options.links.empty()) {
    // A link comes from the desktop, for the tray application. With no
    // display to run that on, a headless host started for one would listen
    // on where nobody sees it or can stop it.
    if (options.mode == LaunchOptions::Mode::normal) {
      tavrin::Log::info("links are opened by the tray application; no display to open them on");
      return finish(1);
    }
    tavrin::Log::info("links are opened by the tray application; ignored");
  }
  tavrin::Log::info(tray ? "starting as the tray application" : "starting headless");
  const auto& hostSettings = std::get<HostSettings>(settings);
  // A stop that hangs ends the process all the same, its log written out.
  StopDeadline deadline(StopDeadline::limit, [&log](const std::string&) {
    log.stop(0.5);
    _exit(1);
  });
  const int status = tray ? runTray(hostSettings, stopSignals, argc, argv, options, std::move(instance), deadline)
                          : runHeadless(hostSettings, stopSignals, deadline);
  deadline.finish();
  return finish(status);
}
