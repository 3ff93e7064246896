// The tray application on a private Xvfb and a temporary home, run twice: the
// later launch hands the running host its copy link, or asks it to reopen,
// and ends; a socket an earlier run left behind does not stop a new first one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/widget_snapshot.h"
#include "hostkit/shelf/shelf_index.h"
#include "tests/host/host_ends.h"
#include "tests/host/host_process.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/x_clipboard.h"

namespace qel::app {
namespace tray_links_test {

namespace fs = std::filesystem;
using tavrin::test::waitUntil;
using tavrin::test::Xclip;

const std::vector<std::string> noBuses = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session",
                                          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system"};

// The clipboard's text as another program reads it.
std::optional<std::string> clipboardText() { return Xclip({"-o", "-t", "UTF8_STRING"}).output(5); }

// A socket file nobody listens on, as a run that crashed leaves it.
void plantStaleSocket(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (folder / "socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(TrayLinks, ALaterLaunchHandsOverItsCopyLinkOrAReopenAndEnds) {
  auto* xvfb = tavrin::test::display();
  if (!xvfb) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication";
  tavrin::test::TempHome home;
  plantStaleSocket(home.root() / "instance");
  HostProcess host({.home = home.root(), .stderrPipe = true, .display = xvfb->display(), .environment = noBuses});
  ASSERT_TRUE(host.waitForLink(30)) << "a left-over socket does not stop the first instance";

  // A copy in another program lands on the shelf; then something else is copied.
  std::string id;
  {
    Xclip copying({"-i", "-quiet"});
    copying.write("from the widget");
    ASSERT_TRUE(waitUntil([&] { return !(id = shelvedID(home, "from the widget")).empty(); }, 20));
  }
  // Once the host has seen that copy too, its own next write is later than
  // the other program's for the X server.
  Xclip other({"-i", "-quiet"});
  other.write("something else");
  ASSERT_TRUE(waitUntil([&] { return !shelvedID(home, "something else").empty(); }, 20));
  ASSERT_EQ(clipboardText(), "something else");

  // The widget's link, as the desktop entry hands it over.
  std::string errors;
  EXPECT_EQ(launchAgain(home, xvfb->display(), {tavrin::WidgetSnapshot::copyURL(id)}, errors), 0) << errors;
  EXPECT_NE(errors.find("handed to the running host: 1 link(s)"), std::string::npos) << errors;
  EXPECT_TRUE(waitUntil([] { return clipboardText() == "from the widget"; }, 20));

  // Started again without a link: the running host is asked to reopen.
  errors.clear();
  EXPECT_EQ(launchAgain(home, xvfb->display(), {}, errors), 0) << errors;
  std::string logged;
  EXPECT_TRUE(waitUntil(
      [&] {
        logged += host.readStderr(0.1);
        return logged.find("links: reopen asked by another launch") != std::string::npos;
      },
      20))
      << logged;

  const auto status = host.terminate(SIGTERM, 20, &errors);
  ASSERT_TRUE(status) << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
  EXPECT_FALSE(fs::exists(home.root() / "instance" / "socket")) << "the socket goes with its host";
}

// A link launched where no display answers ends with a line and starts no
// host: a headless one would listen on where nobody sees it. Asked for
// headless, the host starts and leaves the link.
TEST(TrayLinks, ALinkWithNoDisplayStartsNoHostUnlessHeadlessIsAsked) {
  tavrin::test::TempHome home;
  const auto link = tavrin::WidgetSnapshot::copyURL("0");
  std::string errors;
  EXPECT_EQ(launchAgain(home, ":65002", {link}, errors), 1) << errors;
  EXPECT_NE(errors.find("links are opened by the tray application; no display to open them on"), std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("starting"), std::string::npos) << errors;

  HostProcess headless(
      {.home = home.root(), .stderrPipe = true, .arguments = {"--headless", link}, .environment = noBuses});
  ASSERT_TRUE(headless.waitForLink(30));
  errors.clear();
  const auto status = headless.terminate(SIGTERM, 20, &errors);
  ASSERT_TRUE(status) << errors;
  EXPECT_NE(errors.find("links are opened by the tray application; ignored"), std::string::npos) << errors;
}

// The instance folder planted as a link to another folder: the launch is
// refused with a log line, and the folder behind the link keeps its mode
// and gets no lock or socket.
TEST(TrayLinks, AnInstanceFolderThatIsALinkRefusesTheStartAndTouchesNothingBehindIt) {
  auto* xvfb = tavrin::test::display();
  if (!xvfb) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication";
  tavrin::test::TempHome home;
  const auto target = home.root() / "elsewhere";
  fs::create_directories(target);
  fs::permissions(target,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  fs::perm_options::replace);
  fs::create_directory_symlink(target, home.root() / "instance");
  std::string errors;
  EXPECT_EQ(launchAgain(home, xvfb->display(), {}, errors), 1) << errors;
  EXPECT_NE(errors.find("instance: " + (home.root() / "instance").string() + " is a symbolic link; refused"),
            std::string::npos)
      << errors;
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read |
                                                                   fs::perms::group_exec | fs::perms::others_read |
                                                                   fs::perms::others_exec);
  EXPECT_TRUE(fs::is_empty(target));
}

}  // namespace tray_links_test
}  // namespace qel::app
