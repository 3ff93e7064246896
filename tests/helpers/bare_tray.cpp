// The barest system tray for the display in DISPLAY: it takes the tray
// selection, docks the icon that asks into a 22-pixel slot at the screen's
// top-left corner and does nothing else. Unlike the trays of the
// desktop toolkits it never marks its own windows as drop targets, so a
// drag over an icon reaches the icon's own window. Prints "ready" once it
// owns the selection; runs until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

constexpr int slot = 22;
constexpr long requestDock = 0;
constexpr long embeddedNotify = 0;

// A client message of five 32-bit items to `window`.
void tell(Display* display, Window window, Atom type, const long (&items)[5], long mask) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = items[i];
  XSendEvent(display, window, False, mask, &event);
}

// An icon's window may be gone by the time its request is read (Qt at times
// replaces the window it asked with), which Xlib's default handler would
// turn into the end of the tray: a tray outlives the windows of its icons.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  XSetErrorHandler(ignoreError);
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  char selectionName[32];
  std::snprintf(selectionName, sizeof selectionName, "_NET_SYSTEM_TRAY_S%d", screen);
  const Atom selection = XInternAtom(display, selectionName, False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom manager = XInternAtom(display, "MANAGER", False);
  const Atom xembed = XInternAtom(display, "_XEMBED", False);
  const Atom orientation = XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False);

  // The strip the icons sit in; it holds the selection too.
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.override_redirect = True;
  const Window strip = XCreateWindow(display, root, 0, 0, slot + 2, slot + 2, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
  const long horizontal = 0;
  XChangeProperty(display, strip, orientation, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&horizontal), 1);
  XSelectInput(display, strip, SubstructureNotifyMask);
  XMapWindow(display, strip);
  XSetSelectionOwner(display, selection, strip, CurrentTime);
  if (XGetSelectionOwner(display, selection) != strip) return 1;

  tell(display, root, manager, {CurrentTime, static_cast<long>(selection), static_cast<long>(strip), 0, 0},
       StructureNotifyMask);
  XFlush(display);
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != opcode) continue;
    if (event.xclient.data.l[1] != requestDock) continue;
    const Window icon = static_cast<Window>(event.xclient.data.l[2]);
    // One slot: Qt at times docks a second window for the same icon as
    // the tray answers, which then takes the first one's place.
    XReparentWindow(display, icon, strip, 1, 1);
    XResizeWindow(display, icon, slot, slot);
    XMapWindow(display, icon);
    tell(display, icon, xembed, {CurrentTime, embeddedNotify, 0, static_cast<long>(strip), 0}, NoEventMask);
    XFlush(display);
  }
}
