// The QelHost executable as the tray application under Xvfb with openbox,
// and as the headless host, reached by the device's own session library on
// 127.0.0.1; and the launch switches that end the process at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <QCoreApplication>

#include "app/guide/first_run_guide_snapshot.h"
#include "client/h264_session.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/text.h"
#include "core/wire_coding.h"
#include "hostkit/session/token_store.h"
#include "platform/fake/sound_output.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/file_defaults.h"
#include "platform/linux/file_keychain.h"
#include "platform/linux/libav_video_renderer.h"
#include "platform/linux/posix_child_process.h"
#include "tests/host/host_process.h"
#include "tests/host/tray_device.h"
#include "tests/support/lock_scripts.h"
#include "tests/support/openbox.h"
#include "tests/support/process_status.h"
#include "tests/support/qt_loop.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"
#include "tests/support_qt/dbus_fixture.h"

#include <QImage>

namespace qel::app {
namespace tray_app_test {

using tavrin::client::H264Session;
using tavrin::client::RemoteStatus;
using tavrin::test::waitUntil;
using Words = std::vector<std::string>;

// No bus answers here: the host's D-Bus services find nothing.
const std::vector<std::string> noBuses = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session",
                                          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system"};

std::string storedToken(const tavrin::test::TempHome& home) {
  TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
  return store.token().value_or("");
}

Words actionsOf(const tavrin::HostInfo& info) { return info.actions.value_or(Words{}); }

bool offers(const tavrin::HostInfo& info, const std::string& word) {
  const auto actions = actionsOf(info);
  return std::find(actions.begin(), actions.end(), word) != actions.end();
}

TEST(TrayApplication, UnderAWindowManagerOffersWhatItDoesMovesTheDesktopAndStopsOnTerm) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(1280, 800, &error);
  ASSERT_TRUE(xvfb) << error;
  std::unique_ptr<tavrin::test::Openbox> openbox;
  for (int attempt = 0; attempt < 3 && !openbox; ++attempt)
    openbox = tavrin::test::Openbox::start(xvfb->display(), 4, &error);
  ASSERT_TRUE(openbox) << error;
  auto root = tavrin::test::XRoot::open(xvfb->display());
  ASSERT_TRUE(root);
  tavrin::test::LockScripts scripts;
  const auto folder = std::filesystem::path(scripts.write("loginctl")).parent_path();

  tavrin::test::TempHome home;
  HostProcess host({.home = home.root(),
                    .stderrPipe = true,
                    .display = xvfb->display(),
                    .pathBefore = folder.string(),
                    .environment = noBuses});
  ASSERT_TRUE(host.waitForLink(30));

  TrayDevice device;
  device.connect(host.port(), storedToken(home));
  ASSERT_TRUE(waitUntil([&] { return device.live(); }, 30));
  const auto info = device.hostInfo();
  EXPECT_TRUE(info.canFit());
  EXPECT_EQ(actionsOf(info), (Words{"spaceLeft", "spaceRight", "back", "forward", "showDesktop", "lock", "allDisplays",
                                    "fitDesktop", "curtain", "wake"}));
  for (const auto* absent : {"missionControl", "apps"}) EXPECT_FALSE(offers(info, absent)) << absent;
  EXPECT_EQ(info.os, "linux");

  // The device's desktop switch moves openbox's desktop.
  ASSERT_EQ(root->item("_NET_CURRENT_DESKTOP"), 0u);
  tavrin::test::runOn(*device.main, [&] {
    device.session->send(tavrin::ClientMessage(tavrin::ClientMessage::System{tavrin::SystemAction::spaceRight}));
  });
  EXPECT_TRUE(root->waitFor("_NET_CURRENT_DESKTOP", 1));

  // A fit is answered, whatever it could do with Xvfb's one mode.
  tavrin::test::runOn(*device.main, [&] { device.session->setFit(tavrin::FitSize{1024, 768, 1}); });
  EXPECT_TRUE(waitUntil([&] { return device.fitAnswers() > 0; }, 20));

  std::string errors;
  const auto status = host.terminate(SIGTERM, 20, &errors);
  ASSERT_TRUE(status) << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
  EXPECT_NE(errors.find("starting as the tray application"), std::string::npos) << errors;
  // The link once, nothing more.
  EXPECT_EQ(host.restOfOutput(), "");
}

// The sockets a process holds, from /proc (each "socket:[inode]").
std::set<std::string> socketsOf(const std::string& pid) {
  std::set<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd", error)) {
    const auto target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("socket:")) found.insert(target);
  }
  return found;
}

// A program the host starts while it listens and a device is connected (a
// lock command the device asks for), looked at while it runs: it holds
// neither socket, has no signal blocked or ignored, and ends on SIGTERM.
TEST(TrayApplication, AProgramTheHostStartsInheritsNoSocketAndNoSignalState) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(640, 480, &error);
  ASSERT_TRUE(xvfb) << error;
  tavrin::test::LockScripts scripts;
  const auto pidFile = scripts.file("pid");
  scripts.write("loginctl", "echo $$ > '" + pidFile.string() + ".tmp'; mv '" + pidFile.string() + ".tmp' '" +
                                pidFile.string() + "'; exec sleep 60");
  tavrin::test::TempHome home;
  HostProcess host({.home = home.root(),
                    .stderrPipe = true,
                    .display = xvfb->display(),
                    .pathBefore = scripts.record().parent_path().string(),
                    .environment = noBuses});
  ASSERT_TRUE(host.waitForLink(30));
  TrayDevice device;
  device.connect(host.port(), storedToken(home));
  ASSERT_TRUE(waitUntil([&] { return device.live(); }, 30));
  // The host's listening socket and the device's connection at least.
  ASSERT_GE(socketsOf(std::to_string(host.pid())).size(), 2u);

  tavrin::test::runOn(*device.main, [&] {
    device.session->send(tavrin::ClientMessage(tavrin::ClientMessage::System{tavrin::SystemAction::lock}));
  });
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(pidFile); }, 30)) << scripts.ran();
  std::ifstream pidText(pidFile);
  pid_t started = 0;
  pidText >> started;
  ASSERT_GT(started, 0);
  const auto proc = "/proc/" + std::to_string(started);
  // Looked at once `sleep` sleeps: the shell before it catches signals of
  // its own, and `sleep` opens its locale while it starts. Briefly: the host
  // ends the command at its time-out of a few seconds.
  ASSERT_TRUE(waitUntil([&] { return tavrin::test::processAsleep(started); }, 10));
  std::set<std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) held.insert(entry.path().filename());
  const auto sockets = socketsOf(std::to_string(started));
  std::ifstream statusFile(proc + "/status");
  std::stringstream statusText;
  statusText << statusFile.rdbuf();
  EXPECT_TRUE(sockets.empty());
  EXPECT_EQ(held, (std::set<std::string>{"0", "1", "2"}));
  EXPECT_NE(statusText.str().find("SigBlk:\t0000000000000000"), std::string::npos) << statusText.str();
  EXPECT_NE(statusText.str().find("SigIgn:\t0000000000000000"), std::string::npos) << statusText.str();
  // A plain kill ends it (the host reaps it).
  ::kill(started, SIGTERM);
  EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(proc); }, 20));

  const auto stopped = host.terminate(SIGTERM, 20, &error);
  ASSERT_TRUE(stopped) << error;
  EXPECT_TRUE(WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 0) << error;
}

// The fakes' buses need an application object in this process.
QCoreApplication& application() { return tavrin::test::coreApplication(); }

TEST(TrayApplication, HoldsTheDesktopsAssertionsWhileAskedAndGivesThemBackOnTerm) {
  application();
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(1280, 800, &error);
  ASSERT_TRUE(xvfb) << error;
  auto sessionBus = tavrin::test::PrivateBus::start(&error);
  ASSERT_TRUE(sessionBus) << error;
  auto systemBus = tavrin::test::PrivateBus::start(&error);
  ASSERT_TRUE(systemBus) << error;
  tavrin::test::FakeDesktopServices fakes(sessionBus.get(), systemBus.get());
  fakes.setLockedHint(true);

  tavrin::test::TempHome home;
  platform::linux::FileDefaults(home.paths().defaultsFile()).set("keepAwake", true);
  HostProcess host({.home = home.root(),
                    .stderrPipe = true,
                    .display = xvfb->display(),
                    .environment = {"DBUS_SESSION_BUS_ADDRESS=" + sessionBus->address(),
                                    "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus->address()}});
  ASSERT_TRUE(host.waitForLink(30));
  // Keep-awake was on: one logind inhibitor, taken at launch.
  EXPECT_TRUE(waitUntil([&] { return fakes.openInhibitors() == 1; }, 10));
  EXPECT_EQ(fakes.inhibitCalls(), Words{"idle Tavrin Veru Tavrin Veru keeps this computer reachable block"});

  // A connected device keeps the display on.
  TrayDevice device;
  device.connect(host.port(), storedToken(home));
  ASSERT_TRUE(waitUntil([&] { return device.live(); }, 30));
  EXPECT_TRUE(waitUntil([&] { return fakes.screenSaverCookies().size() == 1; }, 10));

  std::string errors;
  const auto status = host.terminate(SIGTERM, 20, &errors);
  ASSERT_TRUE(status) << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
  EXPECT_TRUE(fakes.screenSaverCookies().empty());
  EXPECT_EQ(fakes.screenSaverCalls().size(), 2u);
  EXPECT_TRUE(waitUntil([&] { return fakes.openInhibitors() == 0; }, 10));
  EXPECT_EQ(host.restOfOutput(), "");
}

TEST(TrayApplication, TheHeadlessHostOffersNeitherAFitNorASystemAction) {
  for (const bool forced : {false, true}) {
    tavrin::test::TempHome home;
    HostProcess host({.home = home.root(),
                      .stderrPipe = true,
                      .arguments = forced ? Words{"--headless"} : Words{},
                      .environment = noBuses});
    ASSERT_TRUE(host.waitForLink(30)) << forced;
    TrayDevice device;
    device.connect(host.port(), storedToken(home));
    ASSERT_TRUE(waitUntil([&] { return device.live(); }, 30)) << forced;
    const auto info = device.hostInfo();
    EXPECT_EQ(actionsOf(info), (Words{"allDisplays", "wake"})) << forced;
    EXPECT_FALSE(info.canFit()) << forced;
    std::string errors;
    const auto status = host.terminate(SIGTERM, 20, &errors);
    ASSERT_TRUE(status) << errors;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
    EXPECT_NE(errors.find("starting headless"), std::string::npos) << errors;
  }
}

TEST(TrayApplication, TheClipboardWindowsSwitchAloneStartsAsUsual) {
  tavrin::test::TempHome home;
  HostProcess host(
      {.home = home.root(), .stderrPipe = true, .arguments = {"-ShelfPanelSnapshot"}, .environment = noBuses});
  ASSERT_TRUE(host.waitForLink(30));
  std::string errors;
  const auto status = host.terminate(SIGTERM, 20, &errors);
  ASSERT_TRUE(status) << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
}

TEST(TrayApplication, LaunchSwitchesEndAtOnce) {
  struct Case {
    const char* what;
    Words arguments;
    int exitStatus;
  };
  tavrin::test::TempHome shots;
  const auto folder = (shots.root() / "shots").string();
  const Case cases[] = {
      {"clipboard window screenshots", {"-ShelfPanelSnapshot", folder}, 0},
      {"guide screenshots", {"-OnboardingSnapshot", folder}, 0},
      {"both, with an unknown option after them",
       {"-OnboardingSnapshot", folder, "-ShelfPanelSnapshot", folder, "-x"},
       0},
      {"an unknown option", {"--tray"}, 2},
      {"an empty folder", {"-ShelfPanelSnapshot", ""}, 2},
  };
  // The user's own choices, which no screenshot run may change.
  const std::string chosen = R"({"shelfPanelSide": "files", "settingsPage": "peers"})";
  for (const auto& c : cases) {
    tavrin::test::TempHome home;
    const auto defaultsFile = home.paths().defaultsFile();
    std::filesystem::create_directories(defaultsFile.parent_path());
    std::ofstream(defaultsFile) << chosen;
    HostProcess host({.home = home.root(), .stderrPipe = true, .arguments = c.arguments, .environment = noBuses});
    std::string errors;
    // Signal 0 only waits: the guide's pictures take some 30 s on a loaded machine.
    const auto status = host.terminate(0, 90, &errors);
    ASSERT_TRUE(status) << c.what;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exitStatus) << c.what << ": " << errors;
    if (c.exitStatus == 2) {
      EXPECT_NE(errors.find("QelHost: "), std::string::npos) << c.what;
    }
    // No token, shelf or link identity was made, and the settings are the
    // user's as they were: only the clipboard window's emptied temporary
    // folder is new.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root())) {
      const auto name = entry.path().lexically_relative(home.root()).string();
      EXPECT_TRUE(entry.is_directory() || entry.path() == defaultsFile) << c.what << ": " << name;
      const auto last = entry.path().filename().string();
      EXPECT_TRUE(last != "shelf" && !last.starts_with("tavrin-shelf-snapshot-")) << c.what << ": " << name;
    }
    std::ifstream kept(defaultsFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), chosen) << c.what;
    EXPECT_EQ(host.restOfOutput(), "") << c.what;
  }
}

// The guide's switch as the last argument starts the host as usual.
TEST(TrayApplication, TheGuideSwitchAloneStartsTheHost) {
  tavrin::test::TempHome home;
  HostProcess host(
      {.home = home.root(), .stderrPipe = true, .arguments = {"-OnboardingSnapshot"}, .environment = noBuses});
  ASSERT_TRUE(host.waitForLink(30));
  std::string errors;
  const auto status = host.terminate(SIGTERM, 20, &errors);
  ASSERT_TRUE(status) << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
}

// The guide's screenshots: every file, at 520 × 540, the sample code where
// it belongs, and the wave pictures different only in the hand.
TEST(TrayApplication, TheGuideScreenshotsAreDrawnAndNothingElseIsMade) {
  tavrin::test::TempHome home;
  tavrin::test::TempHome shots;
  const auto folder = shots.root() / "not yet" / "guide";
  HostProcess host({.home = home.root(),
                    .stderrPipe = true,
                    .arguments = {"-OnboardingSnapshot", folder.string()},
                    .environment = noBuses});
  std::string errors;
  const auto status = host.terminate(0, 120, &errors);
  ASSERT_TRUE(status) << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
  EXPECT_TRUE(std::filesystem::is_empty(home.root())) << "a token, defaults or link identity was made";
  EXPECT_EQ(host.restOfOutput(), "");

  std::set<std::string> expected;
  for (const auto appearance : FirstRunGuideSnapshot::appearances) {
    for (const auto& scenario : FirstRunGuideSnapshot::scenarios)
      expected.insert(FirstRunGuideSnapshot::fileName(scenario.stem, appearance));
    for (const auto& pose : FirstRunGuideSnapshot::poses)
      expected.insert(FirstRunGuideSnapshot::fileName(pose.stem, appearance));
  }
  ASSERT_EQ(expected.size(), 68u);
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) written.insert(entry.path().filename());
  EXPECT_EQ(written, expected);
  for (const auto& name : written) {
    const QImage image(QString::fromStdString((folder / name).string()));
    EXPECT_EQ(image.size(), QSize(520, 540)) << name;
  }

  platform::linux::PosixChildProcess children(std::make_shared<tavrin::SystemClock>());
  auto read = [&](const std::string& name) {
    return children.run({"zbarimg", {"--nodbus", "-q", "--raw", (folder / name).string()}, 30});
  };
  for (const auto appearance : FirstRunGuideSnapshot::appearances) {
    const auto waiting = read(FirstRunGuideSnapshot::fileName("5-connect-waiting", appearance));
    EXPECT_TRUE(waiting.succeeded()) << appearance;
    EXPECT_EQ(tavrin::text::trim(waiting.output), FirstRunGuideSnapshot::sampleLink()) << appearance;
    EXPECT_FALSE(read(FirstRunGuideSnapshot::fileName("5-connect-noaddress", appearance)).succeeded()) << appearance;

    const QImage peak(
        QString::fromStdString((folder / FirstRunGuideSnapshot::fileName("1-hello-wave-peak-", appearance)).string()));
    const QImage back(
        QString::fromStdString((folder / FirstRunGuideSnapshot::fileName("1-hello-wave-back-", appearance)).string()));
    QRect changed;
    for (int y = 0; y < peak.height(); ++y)
      for (int x = 0; x < peak.width(); ++x)
        if (peak.pixel(x, y) != back.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    EXPECT_FALSE(changed.isEmpty()) << appearance;
    // Only within the mark's 124.8-point square above the title.
    EXPECT_LE(changed.width(), 126) << appearance;
    EXPECT_LE(changed.height(), 126) << appearance;
    EXPECT_GE(changed.left(), 260 - 63) << appearance;
    EXPECT_LE(changed.right(), 260 + 63) << appearance;
  }
}

}  // namespace tray_app_test
}  // namespace qel::app
