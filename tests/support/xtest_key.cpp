#include "tests/support/xtest_key.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavrin::test {

bool pressKeyThroughXTest(const std::string& display, const std::string& keysym) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  const KeySym symbol = XStringToKeysym(keysym.c_str());
  const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(connection, symbol);
  const bool sent = code != 0 && XTestFakeKeyEvent(connection, code, True, CurrentTime) &&
                    XTestFakeKeyEvent(connection, code, False, CurrentTime);
  XSync(connection, False);
  XCloseDisplay(connection);
  return sent;
}

}  // namespace tavrin::test
