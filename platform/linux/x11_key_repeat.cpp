#include "platform/linux/x11_key_repeat.h"

namespace platform::linux {

X11KeyRepeat::X11KeyRepeat(Display* display) : display_(display) { XGetKeyboardControl(display, &userRepeat_); }

void X11KeyRepeat::pressed(KeyCode code) {
  if (off_.count(code)) return;
  if (!(userRepeat_.auto_repeats[code / 8] & (1 << (code % 8)))) return;
  XKeyboardControl control{};
  control.key = code;
  control.auto_repeat_mode = AutoRepeatModeOff;
  XChangeKeyboardControl(display_, KBKey | KBAutoRepeatMode, &control);
  off_.insert(code);
}

void X11KeyRepeat::released(KeyCode code) {
  if (!off_.erase(code)) return;
  XKeyboardControl control{};
  control.key = code;
  control.auto_repeat_mode = AutoRepeatModeOn;
  XChangeKeyboardControl(display_, KBKey | KBAutoRepeatMode, &control);
}

void X11KeyRepeat::restoreAll() {
  while (!off_.empty()) released(*off_.begin());
}

}  // namespace platform::linux
