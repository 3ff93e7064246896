// The handler of the widget's copy links, end to end on a private Xvfb and a
// fresh home (HOME, the data and configuration homes all below it): the tray
// application registers its desktop entry at start, the desktop's own query
// then names it, and a click on a row of the real widget goes through
// xdg-open to the running host, which copies the item.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/host/host_ends.h"
#include "tests/host/host_process.h"
#include "tests/support/built_path.h"
#include "tests/support/child_output.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/x_clipboard.h"

// Last: Xlib's macros (None, Bool ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace qel::app {
namespace link_handler_live_test {

namespace fs = std::filesystem;
using tavrin::test::waitUntil;
using tavrin::test::Xclip;

constexpr const char* entryName = "jp.fenwit.corvane.host.desktop";
constexpr const char* widgetInstance = "jp.fenwit.corvane.host.widget.clipboard";

// The variables of a desktop session whose every home is below `home`.
std::vector<std::string> freshDesktop(const fs::path& home, const std::string& display) {
  return {"HOME=" + home.string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "TAVRIN_HOME=" + home.string(),
          "DISPLAY=" + display,
          "PATH=/usr/bin:/bin",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session",
          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system"};
}

// A program started with exactly `environment`, ended by its PID.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> environment) : env_(std::move(environment)) {
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  std::vector<std::string> env_;
  pid_t pid_ = -1;
};

// This process's children now, by PID, from /proc.
std::set<pid_t> ourChildren() {
  std::set<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (name) state parent ...": the name may hold spaces and brackets.
    const auto named = line.rfind(')');
    if (named == std::string::npos) continue;
    std::istringstream rest(line.substr(named + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == ::getpid()) found.insert(std::stoi(name));
  }
  return found;
}

// The children that come after `known` was taken: waited for and reaped,
// and those left at the deadline (at the latest when it goes) ended by PID.
struct LaterChildren {
  std::set<pid_t> known;
  ~LaterChildren() { reap(0); }
  // Whether all ended by themselves within `seconds`.
  bool reap(double seconds) {
    const auto others = [&] {
      std::set<pid_t> left;
      for (const auto pid : ourChildren())
        if (!known.contains(pid) && ::waitpid(pid, nullptr, WNOHANG) == 0) left.insert(pid);
      return left;
    };
    if (waitUntil([&] { return others().empty(); }, seconds)) return true;
    for (const auto pid : others()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return false;
  }
};

// What the desktop's query answers under `home`.
std::string defaultHandler(const std::vector<std::string>& desktop) {
  std::vector<std::string> args = {"/usr/bin/env", "-i"};
  args.insert(args.end(), desktop.begin(), desktop.end());
  args.insert(args.end(), {"xdg-mime", "query", "default", "x-scheme-handler/tavrin-link"});
  auto said = tavrin::test::childOutput(args);
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return said;
}

// The widget's shown window, in root coordinates.
std::optional<XRectangle> widgetWindow(Display* x) {
  std::optional<XRectangle> found;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XClassHint hint{};
    if (!XGetClassHint(x, children[i], &hint)) continue;
    const bool ours = hint.res_name && std::string(hint.res_name) == widgetInstance;
    XFree(hint.res_name);
    XFree(hint.res_class);
    XWindowAttributes attributes{};
    if (!ours || !XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    found = XRectangle{static_cast<short>(attributes.x), static_cast<short>(attributes.y),
                       static_cast<unsigned short>(attributes.width), static_cast<unsigned short>(attributes.height)};
  }
  if (children) XFree(children);
  return found;
}

TEST(LinkHandler, AStartRegistersTheEntryAndAWidgetRowsClickCopiesTheItemThroughTheDesktop) {
  auto* xvfb = tavrin::test::display();
  if (!xvfb) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication";
  tavrin::test::TempHome home;
  const auto desktop = freshDesktop(home.root(), xvfb->display());
  ASSERT_EQ(defaultHandler(desktop), "") << "a fresh home has no handler";

  HostProcess host({.home = home.root(), .stderrPipe = true, .display = xvfb->display(), .environment = desktop});
  ASSERT_TRUE(host.waitForLink(30));
  StderrSeen errors{host};
  ASSERT_TRUE(errors.waitFor(std::string("links: registered ") + entryName, 30)) << errors.text;
  EXPECT_EQ(defaultHandler(desktop), entryName);
  // The entry names the program that runs.
  std::ifstream entry(home.root() / "data" / "applications" / entryName);
  std::stringstream text;
  text << entry.rdbuf();
  EXPECT_NE(text.str().find(std::string("Exec=") + tavrin::test::builtPath(QEL_HOST_EXECUTABLE) + " %u\n"),
            std::string::npos)
      << text.str();

  // A copy lands on the shelf; its owner then ends, so the clipboard holds
  // nothing until the host copies the item.
  std::string id;
  {
    Xclip copying({"-i", "-quiet"});
    copying.write("from the widget");
    ASSERT_TRUE(waitUntil([&] { return !(id = shelvedID(home, "from the widget")).empty(); }, 20));
  }
  ASSERT_TRUE(waitUntil([] { return Xclip({"-o", "-t", "UTF8_STRING"}).output(5) != "from the widget"; }, 10));

  // Each click starts the desktop's opener apart from the widget, and it
  // a launch of ours that hands the link to the running host and ends. As
  // their subreaper this process sees them all, and waits for them before
  // the host stops: a late one would find no host and become one itself.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  LaterChildren launches{ourChildren()};
  Child widget({tavrin::test::builtPath(TAVRIN_WIDGET_EXECUTABLE)}, desktop);
  ASSERT_TRUE(widget.running());
  launches.known.insert(widget.pid());
  Display* x = XOpenDisplay(xvfb->display().c_str());
  ASSERT_NE(x, nullptr);
  std::optional<XRectangle> shown;
  ASSERT_TRUE(waitUntil([&] { return (shown = widgetWindow(x)).has_value(); }, 20));
  // The only row: below the 16-pixel margin and the header, 30 pixels high.
  const int clickX = shown->x + shown->width / 2, clickY = shown->y + 57;
  // The feed is written up to 2 s after a change: click until the copy comes.
  EXPECT_TRUE(waitUntil(
      [&] {
        XTestFakeMotionEvent(x, -1, clickX, clickY, CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XFlush(x);
        return waitUntil([] { return Xclip({"-o", "-t", "UTF8_STRING"}).output(5) == "from the widget"; }, 3);
      },
      30))
      << errors.text;
  XCloseDisplay(x);
  EXPECT_TRUE(launches.reap(60)) << "a launch from a click did not end";

  const auto status = host.terminate(SIGTERM, 20, &errors.text);
  ASSERT_TRUE(status) << errors.text;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors.text;
}

// Another program's choice stays, whatever our entry says.
TEST(LinkHandler, AnotherProgramsChoiceIsLeftAsItIs) {
  auto* xvfb = tavrin::test::display();
  if (!xvfb) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication";
  tavrin::test::TempHome home;
  const auto desktop = freshDesktop(home.root(), xvfb->display());
  fs::create_directories(home.root() / "data" / "applications");
  std::ofstream(home.root() / "data" / "applications" / "other-links.desktop")
      << "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\nMimeType=x-scheme-handler/tavrin-link;\n";
  std::vector<std::string> args = {"/usr/bin/env", "-i"};
  args.insert(args.end(), desktop.begin(), desktop.end());
  args.insert(args.end(), {"xdg-mime", "default", "other-links.desktop", "x-scheme-handler/tavrin-link"});
  tavrin::test::childOutput(args);
  ASSERT_EQ(defaultHandler(desktop), "other-links.desktop");

  HostProcess host({.home = home.root(), .stderrPipe = true, .display = xvfb->display(), .environment = desktop});
  ASSERT_TRUE(host.waitForLink(30));
  StderrSeen errors{host};
  EXPECT_TRUE(errors.waitFor("opens with other-links.desktop, the user's choice: left as it is", 30)) << errors.text;
  EXPECT_EQ(defaultHandler(desktop), "other-links.desktop");
  EXPECT_TRUE(fs::exists(home.root() / "data" / "applications" / entryName));
  const auto status = host.terminate(SIGTERM, 20, &errors.text);
  ASSERT_TRUE(status) << errors.text;
}

}  // namespace link_handler_live_test
}  // namespace qel::app
