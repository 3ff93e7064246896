#include "tests/support/xtest_key.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavrin::test {

namespace {

KeyCode keyOf(Display* connection, const std::string& keysym) {
  const KeySym symbol = XStringToKeysym(keysym.c_str());
  return symbol == NoSymbol ? 0 : XKeysymToKeycode(connection, symbol);
}

}  // namespace

bool pressKeyThroughXTest(const std::string& display, const std::string& keysym,
                          const std::vector<std::string>& modifiers) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  std::vector<KeyCode> held;
  bool sent = true;
  for (const auto& modifier : modifiers) {
    const KeyCode code = keyOf(connection, modifier);
    sent = sent && code != 0 && XTestFakeKeyEvent(connection, code, True, CurrentTime);
    if (code != 0) held.push_back(code);
  }
  const KeyCode code = keyOf(connection, keysym);
  sent = sent && code != 0 && XTestFakeKeyEvent(connection, code, True, CurrentTime) &&
         XTestFakeKeyEvent(connection, code, False, CurrentTime);
  for (auto at = held.rbegin(); at != held.rend(); ++at) XTestFakeKeyEvent(connection, *at, False, CurrentTime);
  XSync(connection, False);
  XCloseDisplay(connection);
  return sent;
}

}  // namespace tavrin::test
