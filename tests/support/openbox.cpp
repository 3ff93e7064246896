#include "tests/support/openbox.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "tests/support/wait.h"

extern char** environ;

namespace tavrin::test {

namespace {

::Display* xdisplay(void* d) { return static_cast<::Display*>(d); }

// Maps a window and waits up to `seconds` until it is mapped, which under a
// window manager means the manager took it in: the window, and whether it was.
std::pair<Window, bool> mapProbe(::Display* d, double seconds) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = StructureNotifyMask;
  const Window probe = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWEventMask, &attributes);
  XMapWindow(d, probe);
  XFlush(d);
  const bool mapped = waitUntil(
      [&] {
        XEvent event;
        while (XCheckWindowEvent(d, probe, StructureNotifyMask, &event)) {
          if (event.type == MapNotify) return true;
        }
        return false;
      },
      seconds);
  return {probe, mapped};
}

std::string rcFile(int desktops) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
         "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
         "  <desktops><number>" +
         std::to_string(desktops) +
         "</number><popupTime>0</popupTime></desktops>\n"
         "</openbox_config>\n";
}

}  // namespace

std::unique_ptr<Openbox> Openbox::start(const std::string& display, int desktops, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<Openbox> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  char pattern[] = "/tmp/tavrin-openbox-XXXXXX";
  if (!mkdtemp(pattern)) return fail(std::string("mkdtemp: ") + std::strerror(errno));
  const std::filesystem::path folder = pattern;
  const auto rc = folder / "rc.xml";
  std::ofstream(rc) << rcFile(desktops);

  // Its own environment: the display, and every folder it reads or writes
  // below the temporary folder, never the user's.
  std::vector<std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("HOME=", 0) == 0) continue;
    variables.push_back(entry);
  }
  variables.push_back("DISPLAY=" + display);
  variables.push_back("HOME=" + folder.string());
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    variables.push_back(std::string(name) + "=" + folder.string());
  }
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  std::vector<std::string> args = {"openbox", "--config-file", rc.string(), "--sm-disable"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "openbox", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::filesystem::remove_all(folder);
    return fail(std::string("cannot run openbox: ") + std::strerror(spawned));
  }
  std::unique_ptr<Openbox> started(new Openbox(pid, folder));
  auto root = XRoot::open(display);
  if (!root) return fail("cannot open " + display);
  if (!root->waitFor("_NET_NUMBER_OF_DESKTOPS", static_cast<uint32_t>(desktops), 20) ||
      !root->item("_NET_SUPPORTING_WM_CHECK")) {
    return fail("openbox did not publish its desktops");
  }
  // It publishes them before its event loop runs: only a window it has
  // taken in and mapped shows that it answers requests.
  if (!root->probeWindowManager()) return fail("openbox does not manage windows");
  return started;
}

Openbox::~Openbox() {
  kill(pid_, SIGTERM);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::unique_ptr<XRoot> XRoot::open(const std::string& display) {
  ::Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return nullptr;
  return std::unique_ptr<XRoot>(new XRoot(connection));
}

XRoot::~XRoot() { XCloseDisplay(xdisplay(display_)); }

std::optional<uint32_t> XRoot::item(const char* name) {
  const auto values = items(name);
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::vector<uint32_t> XRoot::items(const char* name, unsigned long window) {
  ::Display* d = xdisplay(display_);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(d, window ? window : DefaultRootWindow(d), XInternAtom(d, name, False), 0, 1024,
                                        False, AnyPropertyType, &type, &format, &count, &after, &data);
  std::vector<uint32_t> values;
  if (status == Success && format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

bool XRoot::waitFor(const char* name, uint32_t value, double seconds) {
  return waitUntil([&] { return item(name) == value; }, seconds);
}

void XRoot::set(const char* name, const char* type, int format, const std::vector<uint32_t>& items,
                unsigned long window) {
  ::Display* d = xdisplay(display_);
  std::vector<long> longs(items.begin(), items.end());
  std::vector<unsigned char> bytes(items.begin(), items.end());
  const unsigned char* data = format == 32 ? reinterpret_cast<const unsigned char*>(longs.data()) : bytes.data();
  XChangeProperty(d, window ? window : DefaultRootWindow(d), XInternAtom(d, name, False), XInternAtom(d, type, False),
                  format, PropModeReplace, data, static_cast<int>(items.size()));
  XSync(d, False);
}

bool XRoot::probeWindowManager() {
  ::Display* d = xdisplay(display_);
  // What reaches the window manager while it starts may be thrown away:
  // a probe that is not mapped soon is replaced by another.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto [probe, mapped] = mapProbe(d, 0.5);
    XDestroyWindow(d, probe);
    XSync(d, False);
    // Gone from the window manager's view too; it manages windows either way.
    if (mapped) {
      waitUntil([&] { return item("_NET_ACTIVE_WINDOW").value_or(0) != probe; }, 2);
      return true;
    }
  }
  return false;
}

bool XRoot::windowManagerCaughtUp(double seconds) {
  ::Display* d = xdisplay(display_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const auto left = [&] { return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count(); };
  const auto [probe, mapped] = mapProbe(d, left());
  XDestroyWindow(d, probe);
  XSync(d, False);
  const auto listed = [&] {
    const auto clients = items("_NET_CLIENT_LIST");
    return std::find(clients.begin(), clients.end(), probe) != clients.end();
  };
  return mapped && waitUntil([&] { return !listed(); }, std::max(left(), 0.0));
}

uint32_t XRoot::atom(const char* name) { return static_cast<uint32_t>(XInternAtom(xdisplay(display_), name, False)); }

}  // namespace tavrin::test
