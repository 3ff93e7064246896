#pragma once

#include <cstdint>
#include <set>

namespace qel {

// The event flags the injector gives its events: modifier keys held down,
// caps lock, the modifiers a message names, and the marks of navigation keys.
struct EventFlags {
  // Modifier keys are the virtual key codes 54 to 63.
  static constexpr bool isModifierKey(uint16_t code) { return code >= 54 && code <= 63; }
  static constexpr uint16_t capsLockKey = 57;

  // The flags of one held modifier key: the modifier's device-independent
  // mask with the bit of the physical key. 0 for caps lock and other codes.
  static uint64_t ofModifierKey(uint16_t code);
  // The flags every pointer, button, scroll and key event carries while
  // these modifier keys are held and caps lock is as given.
  static uint64_t held(bool capsLock, const std::set<uint16_t>& heldModifierKeys);
  // The flags of a message's modifier set (shift 1, control 2, option 4,
  // command 8); the fn bit and the unnamed bits give none.
  static uint64_t ofModifiers(uint8_t modifiers);

  // Left, right, down and up.
  static bool isArrowKey(uint16_t code);
  // F1 to F20, home, end, page up, page down, forward delete and help.
  static bool isFunctionKey(uint16_t code);
  // What a key's own events add: numeric pad and secondary function for an
  // arrow, secondary function for a function key, else nothing.
  static uint64_t ofNavigationKey(uint16_t code);
};

}  // namespace qel
