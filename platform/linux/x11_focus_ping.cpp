#include "platform/linux/x11_focus_ping.h"

#include <X11/Xutil.h>

#include <algorithm>

#include "platform/linux/x11_errors.h"

namespace platform::linux {

X11FocusPing::X11FocusPing(Display* display, long rootEvents)
    : display_(display),
      rootEvents_(rootEvents),
      wmProtocols_(XInternAtom(display, "WM_PROTOCOLS", False)),
      netWmPing_(XInternAtom(display, "_NET_WM_PING", False)) {
  answersWanted(false);
}

bool X11FocusPing::send() {
  const Window window = windowOfFocus();
  if (window == None || overdue_.count(window)) return false;
  if (!awaited_) answersWanted(true);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wmProtocols_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(netWmPing_);
  event.xclient.data.l[1] = ++serial_;
  event.xclient.data.l[2] = long(window);
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
  awaited_ = Ping{window, serial_};
  return true;
}

void X11FocusPing::take(const XClientMessageEvent& answer) {
  if (!awaited_ || answer.message_type != wmProtocols_ || answer.format != 32 || Atom(answer.data.l[0]) != netWmPing_ ||
      Window(answer.data.l[2]) != awaited_->window || answer.data.l[1] != awaited_->serial)
    return;
  awaited_.reset();
  answersWanted(false);
}

void X11FocusPing::gone(Window window) {
  overdue_.erase(window);
  if (window == focus_ || window == window_) focus_ = window_ = None;
}

void X11FocusPing::giveUp() {
  if (!awaited_) return;
  overdue_.insert(awaited_->window);
  awaited_.reset();
  answersWanted(false);
  XFlush(display_);
}

// Answers go to the root window for those who listen to its structure or its
// children's (programs differ in which).
void X11FocusPing::answersWanted(bool wanted) {
  // The poster's own root events (the keyboard's rules names) stay selected
  // whether or not a ping is awaited: a selection replaces the last one.
  XSelectInput(display_, DefaultRootWindow(display_),
               rootEvents_ | (wanted ? StructureNotifyMask | SubstructureNotifyMask : NoEventMask));
}

// The focus or the nearest window above it whose protocols name
// _NET_WM_PING.
Window X11FocusPing::windowOfFocus() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // The reply comes after every event sent before it: a window destroyed
  // before this focus was set is forgotten before the focus is compared (a
  // later window may have its id).
  for (XEvent destroyed; XCheckTypedEvent(display_, DestroyNotify, &destroyed);) gone(destroyed.xdestroywindow.window);
  if (focus == focus_) return window_;
  focus_ = focus;
  window_ = None;
  overdue_.clear();
  const Window root = DefaultRootWindow(display_);
  clearXError();
  // A window destroyed meanwhile ends the climb with an error noted.
  for (Window window = focus; window != None && window != PointerRoot && window != root && !lastXError();) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display_, window, &protocols, &count)) {
      const bool takesPings = std::find(protocols, protocols + count, netWmPing_) != protocols + count;
      XFree(protocols);
      if (takesPings) {
        window_ = window;
        break;
      }
    }
    Window rootOf = None, parent = None;
    Window* children = nullptr;
    unsigned childCount = 0;
    if (!XQueryTree(display_, window, &rootOf, &parent, &children, &childCount)) break;
    if (children) XFree(children);
    window = parent;
  }
  clearXError();
  // Told when they are destroyed: an id the server gives a later window
  // must not carry what was known of these. The round trip puts the choice
  // in force before anything is marked on them: the server may serve
  // another client first, and a window destroyed before it would be
  // destroyed unseen. One already destroyed ends in an error; it is
  // forgotten, and the focus is looked at afresh next time.
  for (Window known : {focus_, window_}) {
    if (known != None && known != PointerRoot && known != root) XSelectInput(display_, known, StructureNotifyMask);
  }
  XSync(display_, False);
  if (lastXError()) focus_ = window_ = None;
  clearXError();
  return window_;
}

}  // namespace platform::linux
