// Another program's text field that reaches the input method over XIM, as a
// plain X client does (and a GTK program without the method's own module):
// one window whose keys pass XFilterEvent and whose text grows by what
// Xutf8LookupString gives; BackSpace takes the last character away. It tells
// the test what happens on standard output, as the Qt field peer does:
// "window <X window id>", "shown" once the window manager has shown it,
// "focus in", "focus out" and "text <its text>" after each change, or why it
// gave up ("no input method", "no input context"). Like a toolkit's window
// it answers the window manager's ping once it has read every event before
// it. It runs until it is ended; XMODIFIERS names the XIM server.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <utility>

#include "ends_with_the_test.h"
#include "tests/helpers/x_field_peer_lines.h"

using tavrin::test::x_field_peer::dropLastCharacter;
using tavrin::test::x_field_peer::ignoreErrors;
using tavrin::test::x_field_peer::say;

int main() {
  endWithTheTest();
  std::setlocale(LC_ALL, "");
  XSetErrorHandler(ignoreErrors);
  XSetLocaleModifiers("");
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 320, 40, 0,
                                            BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window, "xim field peer");
  const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  XSetWMProtocols(display, window, &ping, 1);
  XIM im = XOpenIM(display, nullptr, nullptr, nullptr);
  if (!im) {
    say("no input method");
    return 2;
  }
  XIC ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window, XNFocusWindow,
                     window, nullptr);
  if (!ic) {
    say("no input context");
    return 3;
  }
  long filtered = 0;
  XGetICValues(ic, XNFilterEvents, &filtered, nullptr);
  XSelectInput(display, window, ExposureMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | filtered);
  XMapRaised(display, window);
  XSync(display, False);
  say("window " + std::to_string(window));
  // Told apart from a window the window manager never showed.
  bool exposed = false;
  std::string text;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify || event.type == Expose) {
      XSetInputFocus(display, window, RevertToParent, CurrentTime);
      if (!std::exchange(exposed, true)) say("shown");
    }
    if (XFilterEvent(&event, None)) continue;
    if (event.type == ClientMessage && event.xclient.message_type == wmProtocols &&
        Atom(event.xclient.data.l[0]) == ping) {
      XEvent answer = event;
      answer.xclient.window = RootWindow(display, screen);
      XSendEvent(display, answer.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &answer);
      XFlush(display);
      continue;
    }
    if (event.type == FocusIn) {
      XSetICFocus(ic);
      say("focus in");
    } else if (event.type == FocusOut) {
      XUnsetICFocus(ic);
      say("focus out");
    } else if (event.type == KeyPress) {
      char buffer[256];
      KeySym keysym = NoSymbol;
      Status status = 0;
      const int length = Xutf8LookupString(ic, &event.xkey, buffer, sizeof buffer - 1, &keysym, &status);
      const bool hasKey = status == XLookupKeySym || status == XLookupBoth;
      const bool hasChars = status == XLookupChars || status == XLookupBoth;
      if (hasKey && keysym == XK_BackSpace) {
        dropLastCharacter(text);
      } else if (hasKey && (keysym == XK_Return || keysym == XK_KP_Enter)) {
        continue;
      } else if (hasChars && length > 0 && static_cast<unsigned char>(buffer[0]) >= 0x20 && buffer[0] != 0x7f) {
        text.append(buffer, static_cast<size_t>(length));
      } else {
        continue;
      }
      say("text " + text);
    }
  }
}
