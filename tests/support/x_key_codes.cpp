#include "tests/support/x_key_codes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tavrin::test {

namespace {

// The symbols of every key code, `per` a code, from the smallest code on.
std::vector<KeySym> keyboardMapping(const std::string& display, int& minCode, int& per) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return {};
  int maxCode = 0;
  XDisplayKeycodes(connection, &minCode, &maxCode);
  KeySym* syms = XGetKeyboardMapping(connection, KeyCode(minCode), maxCode - minCode + 1, &per);
  std::vector<KeySym> all;
  if (syms) all.assign(syms, syms + size_t(maxCode - minCode + 1) * size_t(per));
  if (syms) XFree(syms);
  XCloseDisplay(connection);
  return all;
}

}  // namespace

unsigned keyCodeTyping(const std::string& display, unsigned long sym) {
  int minCode = 0, per = 0;
  const auto all = keyboardMapping(display, minCode, per);
  for (size_t i = 0; per > 0 && i < all.size(); ++i) {
    if (all[i] == sym) return unsigned(minCode) + unsigned(i / size_t(per));
  }
  return 0;
}

std::vector<unsigned> emptyKeyCodes(const std::string& display) {
  int minCode = 0, per = 0;
  const auto all = keyboardMapping(display, minCode, per);
  std::vector<unsigned> empty;
  for (size_t code = 0; per > 0 && (code + 1) * size_t(per) <= all.size(); ++code) {
    bool none = true;
    for (int i = 0; i < per; ++i) none = none && all[code * size_t(per) + size_t(i)] == NoSymbol;
    if (none) empty.push_back(unsigned(minCode) + unsigned(code));
  }
  return empty;
}

bool bindKeyCode(const std::string& display, unsigned code, unsigned long sym) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  KeySym bound[2] = {sym, sym};
  XChangeKeyboardMapping(connection, int(code), 2, bound, 1);
  XSync(connection, False);
  XCloseDisplay(connection);
  return true;
}

bool setRootIntegers(const std::string& display, const std::string& name, const std::vector<long>& values) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  XChangeProperty(connection, DefaultRootWindow(connection), XInternAtom(connection, name.c_str(), False), XA_INTEGER,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
  XSync(connection, False);
  XCloseDisplay(connection);
  return true;
}

}  // namespace tavrin::test
