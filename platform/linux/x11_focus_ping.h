#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <set>

namespace platform::linux {

// Asks the program with the focus whether it has read the events posted so
// far: a _NET_WM_PING sent to the nearest window at or above the focus that
// takes pings, which the program answers to the root window once it has
// read every event before it. The answer comes through the owner's event
// pump (take); the owner's connection listens on the root window only while
// an answer is awaited, as a busy desktop sends many notices there.
class X11FocusPing {
 public:
  // `rootEvents`: what the owner's connection wants of the root window
  // whether or not an answer is awaited.
  X11FocusPing(Display* display, long rootEvents);

  // Pings the focused program; false when it has no window that takes pings
  // or that window was given up on.
  bool send();
  bool awaiting() const { return awaited_.has_value(); }
  // A client message read by the owner's pump: ends the wait when it is the
  // answer awaited.
  void take(const XClientMessageEvent& message);
  // Gives up on the window awaited: it is not pinged again until the focus
  // moves or that window is destroyed (a later window may get its id).
  void giveUp();
  // A window destroyed, read by the owner's pump: what was known of it
  // (that it was the focus, takes pings, was given up on) is forgotten.
  void gone(Window window);

 private:
  Window windowOfFocus();
  void answersWanted(bool wanted);

  Display* display_;
  long rootEvents_ = 0;
  Atom wmProtocols_ = 0;
  Atom netWmPing_ = 0;
  long serial_ = 0;
  struct Ping {
    Window window;
    long serial;
  };
  std::optional<Ping> awaited_;
  // The focus the ping window was found for, and that window (None: the
  // focus has none that takes pings).
  Window focus_ = 0;
  Window window_ = 0;
  // Windows given up on: not pinged again until the focus moves.
  std::set<Window> overdue_;
};

}  // namespace platform::linux
