#pragma once

#include <X11/Xlib.h>

#include <set>

namespace platform::linux {

// The server's own auto-repeat for the keys the device holds. The device
// sends its own repeats, and the server's would double them, so a key the
// poster presses for the device does not repeat on the server while it is
// held; the user's setting is what it was once the key is let go, and when
// the poster closes.
//
// The poster tells this part only which keys the device holds: `pressed`
// when a key goes down for a device key that was not held, `released` when
// it goes up, `restoreAll` as the poster closes. Everything done to the
// server's keyboard control stays behind those three.
class X11KeyRepeat {
 public:
  // Reads the user's per-key setting, once.
  explicit X11KeyRepeat(Display* display);

  void pressed(KeyCode code);
  void released(KeyCode code);
  void restoreAll();

 private:
  Display* display_;
  XKeyboardState userRepeat_{};
  // Keys whose auto-repeat is off while the device holds them.
  std::set<KeyCode> off_;
};

}  // namespace platform::linux
