#include "tests/support/xkb_groups.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <chrono>
#include <utility>

#include "tests/support/session_bus.h"

namespace tavrin::test {

bool useLayouts(const std::string& display, const std::string& layouts, unsigned group) {
  const int status = runWithEnvironment({"setxkbmap", "-model", "pc105", "-layout", layouts},
                                        {{"DISPLAY", display}, {"PATH", "/usr/bin:/bin"}});
  return status == 0 && lockGroup(display, group);
}

bool lockGroup(const std::string& display, unsigned group) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  const bool locked = XkbLockGroup(connection, XkbUseCoreKbd, group);
  XSync(connection, False);
  XCloseDisplay(connection);
  return locked;
}

std::optional<unsigned> lockedGroup(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return std::nullopt;
  XkbStateRec state{};
  const bool read = XkbGetState(connection, XkbUseCoreKbd, &state) == Success;
  XCloseDisplay(connection);
  if (!read) return std::nullopt;
  return unsigned(state.locked_group);
}

MapChanger::MapChanger(std::string display) : display_(std::move(display)) {
  thread_ = std::thread([this] {
    for (bool first = true;; first = !first) {
      runWithEnvironment({"setxkbmap", "-model", "pc105", "-layout", first ? "us,ru" : "ru,us"},
                         {{"DISPLAY", display_}, {"PATH", "/usr/bin:/bin"}});
      ++changes_;
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stopping_; })) return;
    }
  });
}

MapChanger::~MapChanger() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace tavrin::test
