// Another program's text field as the oldest X programs read keys (xterm,
// Motif and Tk ones): no input method, each key press looked up with
// XLookupString in the keyboard map as this program holds it, refreshed on
// each MappingNotify with XRefreshKeyboardMapping. BackSpace takes the last
// character away, Ctrl+A selects everything for the next key to replace. A
// key with no symbol in its map shows as U+2423, one whose symbol names no
// character as U+FFFD. It tells the test what happens on standard output, as the
// Qt field peer does: "window <X window id>", "focus in", "focus out" and
// "text <its text>" after each change. It answers the window manager's ping
// once it has read every event before it, unless XLIB_FIELD_PINGS=0 says it
// takes none (as many such programs do). It runs until it is ended.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "tests/helpers/x_field_peer_lines.h"

using tavrin::test::x_field_peer::dropLastCharacter;
using tavrin::test::x_field_peer::ignoreErrors;
using tavrin::test::x_field_peer::say;

int main() {
  // XLookupString gives the characters in the locale's encoding: UTF-8 here.
  if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "");
  XSetErrorHandler(ignoreErrors);
  const char* pings = std::getenv("XLIB_FIELD_PINGS");
  const bool takesPings = !pings || std::strcmp(pings, "0") != 0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 320, 40, 0,
                                            BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window, "xlib field peer");
  const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, takesPings ? &ping : &deleteWindow, 1);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window, &hints);
  XSelectInput(display, window, ExposureMask | KeyPressMask | KeyReleaseMask | FocusChangeMask);
  XMapRaised(display, window);
  XSync(display, False);
  say("window " + std::to_string(window));
  std::string text;
  bool allSelected = false;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify || event.type == Expose) {
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
    } else if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
    } else if (event.type == ClientMessage && event.xclient.message_type == wmProtocols &&
               Atom(event.xclient.data.l[0]) == ping) {
      XEvent answer = event;
      answer.xclient.window = RootWindow(display, screen);
      XSendEvent(display, answer.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &answer);
      XFlush(display);
    } else if (event.type == FocusIn) {
      say("focus in");
    } else if (event.type == FocusOut) {
      say("focus out");
    } else if (event.type == KeyPress) {
      char buffer[64];
      KeySym keysym = NoSymbol;
      const int length = XLookupString(&event.xkey, buffer, sizeof buffer - 1, &keysym, nullptr);
      // Ctrl+A selects everything, whichever group is in force; the next
      // key replaces it.
      if ((event.xkey.state & ControlMask) && XkbKeycodeToKeysym(display, event.xkey.keycode, 0, 0) == XK_a) {
        allSelected = true;
        continue;
      }
      if (std::exchange(allSelected, false)) text.clear();
      if (keysym == XK_BackSpace) {
        dropLastCharacter(text);
      } else if (length > 0 && static_cast<unsigned char>(buffer[0]) >= 0x20 && buffer[0] != 0x7f) {
        text.append(buffer, static_cast<size_t>(length));
      } else if (keysym != NoSymbol && (keysym < XK_Shift_L || keysym > XK_Hyper_R) && keysym != XK_ISO_Level3_Shift &&
                 keysym != XK_Return && keysym != XK_Caps_Lock) {
        // A key whose symbol names no character in this locale: seen, as
        // a field would show a replacement.
        text += "\xEF\xBF\xBD";
      } else if (keysym == NoSymbol) {
        // A key with no symbol in the map as this program holds it.
        text += "\xE2\x90\xA3";
      } else {
        continue;
      }
      say("text " + text);
    }
  }
}
