#include "platform/linux/xi_input_blocker.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "platform/atomic_file.h"
#include "platform/linux/guard_process.h"
#include "platform/linux/x11_errors.h"

namespace platform::linux {

using tavrin::Log;

std::shared_ptr<XiInputBlocker> XiInputBlocker::make(Setup setup) {
  return std::shared_ptr<XiInputBlocker>(new XiInputBlocker(std::move(setup)));
}

XiInputBlocker::~XiInputBlocker() {
  if (on_) unblock();
  stopWatching();
  if (guardPipe_ >= 0) close(guardPipe_);
  // The marker is gone, so the guard ends as soon as it sees the pipe close.
  if (guardPid_ > 0) {
    while (waitpid(guardPid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (display_) XCloseDisplay(display_);
}

bool XiInputBlocker::open() {
  if (opened_) return display_ != nullptr;
  display_ = XOpenDisplay(setup_.display.c_str());
  // No display: nothing kept, the next call tries again.
  if (!display_) return false;
  opened_ = true;
  noteXErrors();
  if (!xi::available(display_)) {
    XCloseDisplay(display_);
    display_ = nullptr;
  }
  return display_ != nullptr;
}

InputBlocker::Start XiInputBlocker::start() {
  if (!open()) return Start::unavailable;
  if (!started_) {
    started_ = true;
    startGuard();
    startWatching();
  }
  setEnabled(true);
  return Start::blocking;
}

void XiInputBlocker::setEnabled(bool enabled) {
  if (!started_) return;
  if (enabled) {
    block();
  } else if (on_) {
    unblock();
  }
}

void XiInputBlocker::block() {
  on_ = true;
  auto found = xi::blockable(display_);
  if (found.empty()) return;
  // Written before anything goes off: whoever finds it knows what to give back.
  xi::Marker marker{setup_.display, {}};
  for (const auto& [id, name] : blocked_) marker.devices.push_back({id, name});
  for (const auto& device : found) marker.devices.push_back({device.id, device.name});
  if (!setup_.marker.parent_path().empty()) makeMissingFolders(setup_.marker.parent_path());
  const auto text = xi::encode(marker);
  const auto failed = text ? writeFileAtomically(setup_.marker, *text, 0600) : "a device name is no UTF-8 text";
  if (!failed.empty()) {
    // Without a record a run killed now would leave the keyboard dead until
    // someone switched it on by hand: block nothing.
    Log::info("curtain: could not stop the keys and mouse here (no record: " + failed + ")");
    return;
  }
  for (const auto& device : found) {
    if (xi::setEnabled(display_, device.id, false)) blocked_[device.id] = device.name;
  }
}

void XiInputBlocker::unblock() {
  on_ = false;
  const auto now = xi::devices(display_);
  for (const auto& [id, name] : blocked_) {
    bool same = false;
    for (const auto& device : now) same = same || (device.id == id && device.name == name);
    if (same) xi::setEnabled(display_, id, true);
  }
  blocked_.clear();
  std::error_code ignored;
  std::filesystem::remove(setup_.marker, ignored);
}

InputBlocker::Leftover XiInputBlocker::giveBackStoppedRun() {
  if (!open()) return Leftover::none;
  const auto result = xi::giveBack(display_, setup_.display, setup_.marker);
  return result.outcome == xi::GiveBack::gaveBack && result.enabled > 0 ? Leftover::gaveBack : Leftover::none;
}

void XiInputBlocker::startGuard() {
  if (setup_.guard.empty()) return;
  std::string error;
  const auto guard =
      platform::linux::startGuard(setup_.guard.string(), {setup_.display, setup_.marker.string()}, &error);
  if (!guard) {
    Log::info("curtain: no guard for the keys and mouse (" + error + ")");
    return;
  }
  guardPid_ = guard->pid;
  guardPipe_ = guard->pipe;
}

int XiInputBlocker::runGuard(int pipe, const std::string& display, const std::filesystem::path& marker) {
  waitForGuardPipe(pipe);
  std::error_code missing;
  if (!std::filesystem::exists(marker, missing)) return 0;
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return 1;
  noteXErrors();
  const auto result = xi::giveBack(connection, display, marker);
  if (result.outcome == xi::GiveBack::gaveBack) {
    Log::info("curtain: the host ended while blocking; gave back " + std::to_string(result.enabled) +
              " of its keyboards and mice");
  }
  XCloseDisplay(connection);
  return 0;
}

void XiInputBlocker::startWatching() {
  Display* watched = XOpenDisplay(setup_.display.c_str());
  if (!watched) return;
  int opcode = 0;
  if (!xi::available(watched, &opcode) || pipe2(wakePipe_, O_CLOEXEC) != 0) {
    XCloseDisplay(watched);
    return;
  }
  noteXErrors();
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_HierarchyChanged);
  XISetMask(bits, XI_PropertyEvent);
  XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(watched, DefaultRootWindow(watched), &mask, 1);
  XSync(watched, False);
  watcher_ = std::thread([this, watched, opcode, wake = wakePipe_[0]] { watch(watched, opcode, wake); });
}

void XiInputBlocker::stopWatching() {
  if (!watcher_.joinable()) return;
  const char stop = 0;
  while (write(wakePipe_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  close(wakePipe_[0]);
  close(wakePipe_[1]);
}

void XiInputBlocker::watch(Display* display, int opcode, int wake) {
  const Atom enabledProperty = XInternAtom(display, "Device Enabled", False);
  const auto main = setup_.main;
  const std::weak_ptr<XiInputBlocker> weak = weak_from_this();
  bool running = true;
  while (running) {
    bool changed = false;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != GenericEvent || event.xcookie.extension != opcode) continue;
      if (!XGetEventData(display, &event.xcookie)) continue;
      if (event.xcookie.evtype == XI_HierarchyChanged) {
        const auto* hierarchy = static_cast<XIHierarchyEvent*>(event.xcookie.data);
        changed = changed || (hierarchy->flags & (XISlaveAdded | XIDeviceEnabled | XISlaveAttached)) != 0;
      } else if (event.xcookie.evtype == XI_PropertyEvent) {
        const auto* property = static_cast<XIPropertyEvent*>(event.xcookie.data);
        changed = changed || property->property == enabledProperty;
      }
      XFreeEventData(display, &event.xcookie);
    }
    if (changed && main) {
      main->post([weak] {
        if (auto self = weak.lock()) self->checkInterrupted();
      });
    }
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents) running = false;
    if (fds[0].revents & (POLLERR | POLLHUP)) running = false;
  }
  XCloseDisplay(display);
}

void XiInputBlocker::checkInterrupted() {
  if (!on_ || !display_) return;
  if (xi::blockable(display_).empty()) return;
  if (interrupted_) interrupted_();
}

}  // namespace platform::linux
