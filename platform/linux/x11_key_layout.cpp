#include "platform/linux/x11_key_layout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "core/text.h"
#include "platform/linux/mac_key_symbols.h"

namespace platform::linux {

namespace {

std::optional<char32_t> codePointOf(KeySym symbol) {
  if ((symbol >= 0x20 && symbol <= 0x7e) || (symbol >= 0xa0 && symbol <= 0xff)) return static_cast<char32_t>(symbol);
  if ((symbol & 0xff000000) == 0x01000000) return static_cast<char32_t>(symbol & 0x00ffffff);
  return std::nullopt;
}

}  // namespace

std::shared_ptr<X11KeyLayout> X11KeyLayout::open(const std::string& display) {
  Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!connection) return nullptr;
  int major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0, event = 0, error = 0;
  if (XkbQueryExtension(connection, &opcode, &event, &error, &major, &minor)) {
    constexpr unsigned long mapChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(connection, XkbUseCoreKbd, mapChanges, mapChanges);
  }
  return std::shared_ptr<X11KeyLayout>(new X11KeyLayout(connection));
}

void X11KeyLayout::takeNotices() {
  // Reading them lets the library bring its copy of the map up to date.
  while (XEventsQueued(display_, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    int opcode = 0, base = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display_, &opcode, &base, &error, &major, &minor) || event.type != base) continue;
    auto* xkb = reinterpret_cast<XkbEvent*>(&event);
    if (xkb->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb->map);
  }
}

X11KeyLayout::~X11KeyLayout() { XCloseDisplay(display_); }

std::optional<std::string> X11KeyLayout::baseCharacter(uint16_t keyCode) {
  const auto wanted = keysymForMacKeyCode(keyCode);
  if (!wanted) return std::nullopt;
  std::lock_guard lock(mutex_);
  takeNotices();
  const KeyCode key = XKeysymToKeycode(display_, *wanted);
  if (key == 0) return std::nullopt;
  XkbStateRec state{};
  const unsigned group = XkbGetState(display_, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  const auto point = codePointOf(XkbKeycodeToKeysym(display_, key, static_cast<int>(group), 0));
  if (!point) return std::nullopt;
  std::string typed;
  tavrin::text::appendUTF8(typed, *point);
  return typed;
}

std::optional<uint16_t> X11KeyLayout::keyCodeOf(uint32_t nativeKeyCode) {
  std::lock_guard lock(mutex_);
  takeNotices();
  for (uint16_t code = 0; code < 128; ++code) {
    const auto symbol = keysymForMacKeyCode(code);
    if (symbol && XKeysymToKeycode(display_, *symbol) == nativeKeyCode) return code;
  }
  return std::nullopt;
}

}  // namespace platform::linux
