#include "platform/linux/x11_global_hot_key.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/mac_key_symbols.h"
#include "platform/linux/x11_errors.h"

namespace platform::linux {

namespace {

unsigned xModifiers(uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & 0x1000) mask |= ControlMask;
  if (modifiers & 0x800) mask |= Mod1Mask;
  if (modifiers & 0x200) mask |= ShiftMask;
  if (modifiers & 0x100) mask |= Mod4Mask;
  return mask;
}

// The modifier NumLock sets in this keyboard's modifier map; 0 without one.
unsigned numLockMask(Display* display) {
  const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8 && numLock != 0; ++modifier)
    for (int at = 0; at < map->max_keypermod; ++at)
      if (map->modifiermap[modifier * map->max_keypermod + at] == numLock) mask = 1u << modifier;
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

std::shared_ptr<X11GlobalHotKey> X11GlobalHotKey::open(const std::string& display) {
  noteXErrors();
  Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!connection) return nullptr;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(connection);
    return nullptr;
  }
  return std::shared_ptr<X11GlobalHotKey>(new X11GlobalHotKey(connection, wake[0], wake[1]));
}

X11GlobalHotKey::X11GlobalHotKey(Display* display, int wakeRead, int wakeWrite)
    : display_(display), root_(DefaultRootWindow(display)), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {
  thread_ = std::thread([this] { run(); });
}

X11GlobalHotKey::~X11GlobalHotKey() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ungrabHeld();
  }
  wake();
  thread_.join();
  XCloseDisplay(display_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void X11GlobalHotKey::setOnPress(std::function<void()> pressed) {
  std::lock_guard lock(mutex_);
  pressed_ = std::move(pressed);
}

X11GlobalHotKey::Held X11GlobalHotKey::variantsOf(unsigned key, unsigned modifiers) {
  const unsigned numLock = numLockMask(display_);
  Held held{key, modifiers, {0, LockMask}, LockMask};
  if (numLock != 0 && numLock != LockMask && !(modifiers & numLock)) {
    held.variants.push_back(numLock);
    held.variants.push_back(numLock | LockMask);
    held.locks |= numLock;
  }
  return held;
}

void X11GlobalHotKey::ungrabHeld() {
  if (!held_) return;
  for (const unsigned extra : held_->variants) XUngrabKey(display_, held_->key, held_->modifiers | extra, root_);
  XSync(display_, False);
  held_.reset();
}

int X11GlobalHotKey::grab(uint32_t keyCode, uint32_t modifiers) {
  int status = grabbed;
  {
    std::lock_guard lock(mutex_);
    ungrabHeld();
    const auto symbol = keyCode <= 0xffff ? keysymForMacKeyCode(static_cast<uint16_t>(keyCode)) : std::nullopt;
    const KeyCode key = symbol ? XKeysymToKeycode(display_, *symbol) : 0;
    if (key == 0) return noSuchKey;
    const Held wanted = variantsOf(key, xModifiers(modifiers));
    clearXError();
    for (const unsigned extra : wanted.variants)
      XGrabKey(display_, wanted.key, wanted.modifiers | extra, root_, False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    status = lastXError();
    if (status == 0) {
      held_ = wanted;
    } else {
      // Those that were granted go too: half a hot key would fire only
      // with some locks on.
      for (const unsigned extra : wanted.variants) XUngrabKey(display_, wanted.key, wanted.modifiers | extra, root_);
      XSync(display_, False);
      clearXError();
    }
  }
  // The sync may have read events the thread's poll will not see.
  wake();
  return status;
}

void X11GlobalHotKey::release() {
  {
    std::lock_guard lock(mutex_);
    ungrabHeld();
  }
  wake();
}

void X11GlobalHotKey::wake() {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(wakeWrite_, &byte, 1);
}

int X11GlobalHotKey::takePresses() {
  int presses = 0;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != KeyPress || !held_) continue;
    if (event.xkey.keycode == held_->key && (event.xkey.state & 0xff & ~held_->locks) == held_->modifiers) ++presses;
  }
  return presses;
}

void X11GlobalHotKey::run() {
  const int connection = ConnectionNumber(display_);
  for (;;) {
    int presses = 0;
    std::function<void()> pressed;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      presses = takePresses();
      pressed = pressed_;
    }
    for (int i = 0; i < presses && pressed; ++i) pressed();
    pollfd waits[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
    if (waits[1].revents & POLLIN) {
      char drained[64];
      while (::read(wakeRead_, drained, sizeof drained) > 0) {
      }
    }
  }
}

}  // namespace platform::linux
