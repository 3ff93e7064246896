#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace tavrin::test {

namespace {

constexpr int kDisplayFd = 3;  // where Xvfb finds the pipe in its own table

// Reads the display number Xvfb writes once it accepts connections.
std::string readDisplayNumber(int fd, double seconds) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[32];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    text.append(buffer, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

std::unique_ptr<Xvfb> Xvfb::start(int width, int height, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<Xvfb> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args = {
      "Xvfb", "-displayfd", std::to_string(kDisplayFd), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return fail(std::string("cannot run Xvfb: ") + std::strerror(spawned));
  }
  const std::string number = readDisplayNumber(fds[0], 20.0);
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return fail("Xvfb did not report a display");
  }
  return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + number));
}

Xvfb::~Xvfb() {
  if (connection_) XCloseDisplay(static_cast<::Display*>(connection_));
  // A server that ended before this (crashed or killed) breaks every
  // connection of the test's process, and Xlib ends the process: say so, so
  // that a failure reads as the server's and not the test's.
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    std::fprintf(stderr, "Xvfb %s had ended before the test stopped it: %s %d\n", display_.c_str(),
                 WIFSIGNALED(status) ? "signal" : "status",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    return;
  }
  kill(pid_, SIGTERM);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool Xvfb::setMonitors(const std::vector<Monitor>& monitors) {
  ::Display* dpy = XOpenDisplay(display_.c_str());
  if (!dpy) return false;
  const ::Window root = DefaultRootWindow(dpy);
  // Earlier monitors go first, so that the screen's output is free again.
  int count = 0;
  if (XRRMonitorInfo* existing = XRRGetMonitors(dpy, root, False, &count)) {
    for (int i = 0; i < count; ++i) {
      if (!existing[i].automatic) XRRDeleteMonitor(dpy, root, existing[i].name);
    }
    XRRFreeMonitors(existing);
  }
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dpy, root);
  bool first = true;
  for (const auto& m : monitors) {
    XRRMonitorInfo* info = XRRAllocateMonitor(dpy, first && resources && resources->noutput > 0 ? 1 : 0);
    if (info->noutput > 0) info->outputs[0] = resources->outputs[0];
    info->name = XInternAtom(dpy, m.name.c_str(), False);
    info->primary = m.primary;
    info->x = m.x;
    info->y = m.y;
    info->width = m.width;
    info->height = m.height;
    info->mwidth = m.width / 4;  // about 100 dpi
    info->mheight = m.height / 4;
    XRRSetMonitor(dpy, root, info);
    XRRFreeMonitors(info);
    first = false;
  }
  if (resources) XRRFreeScreenResources(resources);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return true;
}

bool Xvfb::showCursor(int width, int height, int hotX, int hotY, uint8_t pattern) {
  if (width < 1 || height < 1 || width > 64 || height > 64) return false;
  if (!connection_) connection_ = XOpenDisplay(display_.c_str());
  auto* dpy = static_cast<::Display*>(connection_);
  if (!dpy) return false;
  const ::Window root = DefaultRootWindow(dpy);
  // The root window's own cursor does not show in the server's current
  // cursor, a mapped window's does.
  if (!window_) {
    const int screen = DefaultScreen(dpy);
    window_ = XCreateSimpleWindow(dpy, root, 0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen), 0, 0, 0);
    XMapWindow(dpy, window_);
  }
  std::vector<char> bits((width + 7) / 8 * height, static_cast<char>(pattern));
  const Pixmap source = XCreateBitmapFromData(dpy, root, bits.data(), width, height);
  XColor foreground{0, 65535, 0, 0, DoRed | DoGreen | DoBlue, 0};
  XColor background{0, 0, 0, 65535, DoRed | DoGreen | DoBlue, 0};
  const Cursor cursor = XCreatePixmapCursor(dpy, source, source, &foreground, &background, hotX, hotY);
  XDefineCursor(dpy, window_, cursor);
  XWarpPointer(dpy, None, window_, 0, 0, 0, 0, 10, 10);
  XFreeCursor(dpy, cursor);
  XFreePixmap(dpy, source);
  XSync(dpy, False);
  return true;
}

bool Xvfb::movePointer(int x, int y) {
  if (!connection_) connection_ = XOpenDisplay(display_.c_str());
  auto* dpy = static_cast<::Display*>(connection_);
  if (!dpy) return false;
  // As a mouse would: the server announces the motion to those who listen.
  if (!XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime)) return false;
  XSync(dpy, False);
  return true;
}

bool Xvfb::addModes(const std::vector<std::pair<int, int>>& sizes) {
  ::Display* dpy = XOpenDisplay(display_.c_str());
  if (!dpy) return false;
  const ::Window root = DefaultRootWindow(dpy);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dpy, root);
  const bool ok = resources && resources->noutput > 0;
  for (const auto& [width, height] : ok ? sizes : std::vector<std::pair<int, int>>{}) {
    std::string name = std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo info{};
    info.width = static_cast<unsigned>(width);
    info.height = static_cast<unsigned>(height);
    info.hTotal = info.width;
    info.vTotal = info.height;
    info.dotClock = static_cast<unsigned long>(width) * height * 60;
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    XRRAddOutputMode(dpy, resources->outputs[0], XRRCreateMode(dpy, root, &info));
  }
  if (resources) XRRFreeScreenResources(resources);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return ok;
}

}  // namespace tavrin::test
