#include "platform/linux/keyboard_hardware.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <memory>

namespace platform::linux {

namespace {

constexpr uint32_t layoutFourCC(std::string_view text) {
  uint32_t value = 0;
  for (unsigned char byte : text) value = value * 256 + byte;
  return value;
}

}  // namespace

XkbNames XkbNames::parse(std::string_view property) {
  std::array<std::string, 5> fields;
  size_t field = 0;
  for (char c : property) {
    if (c == '\0') {
      if (++field == fields.size()) break;
      continue;
    }
    fields[field] += c;
  }
  return {fields[0], fields[1], fields[2], fields[3], fields[4]};
}

std::optional<XkbNames> XkbNames::read(const std::string& display) {
  std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(display.empty() ? nullptr : display.c_str()),
                                                         XCloseDisplay);
  if (!connection) return std::nullopt;
  return read(connection.get());
}

std::optional<XkbNames> XkbNames::read(Display* display) {
  const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
  if (names == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024, False, XA_STRING, &type,
                                        &format, &count, &after, &data);
  if (status != Success || !data) return std::nullopt;
  std::unique_ptr<unsigned char, int (*)(void*)> held(data, XFree);
  if (type != XA_STRING || format != 8) return std::nullopt;
  return parse(std::string_view(reinterpret_cast<const char*>(data), count));
}

bool XkbNames::japanese() const {
  const std::string_view first = std::string_view(layout).substr(0, layout.find(','));
  return first == "jp" || model.starts_with("jp");
}

uint32_t KeyboardHardware::currentType() {
  const auto names = XkbNames::read(display_);
  return names && names->japanese() ? jisType : ansiType;
}

std::optional<uint32_t> KeyboardHardware::layoutCode(uint32_t type) {
  if (type == ansiType) return layoutFourCC("ANSI");
  if (type == jisType) return layoutFourCC("JIS ");
  return std::nullopt;
}

}  // namespace platform::linux
