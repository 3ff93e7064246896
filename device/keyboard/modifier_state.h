#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "core/modifiers.h"
#include "device/keyboard/modifier_key.h"

namespace tavrin {

// The on-screen modifier keys and caps lock. A modifier tapped once applies to
// the next key only; tapped twice within `doubleTapWindow` it stays on until
// tapped again; held while other keys are pressed it acts as a held modifier
// and leaves nothing sticky. Several touches may hold one modifier at once.
// Times are seconds of any steady clock, passed in by the caller.
//
// Calling order: `press` on each touch down of a modifier key; exactly one of
// `release`, `releaseTapping` or `abandon` on its touch up;
// `consumeForKeyPress` once for each other key pressed.
class ModifierState {
 public:
  enum class Mode { once, locked };

  // The window includes its end.
  static constexpr double doubleTapWindow = 0.35;

  // Caps lock's shift, every sticky modifier and every held one.
  Modifiers active() const;
  // Every modifier some touch holds now.
  Modifiers held() const;
  bool capsLocked() const { return capsLocked_; }
  // The sticky state of a modifier; nothing when it is off.
  std::optional<Mode> mode(ModifierKey key) const { return modes_[index(key)]; }
  bool isLocked(ModifierKey key) const;
  bool isEngaged(ModifierKey key) const { return active().contains(flag(key)); }

  void press(ModifierKey key);
  // A touch went up normally: a clean tap makes the modifier sticky once,
  // locks it when it follows the last tap within the window, or ends it.
  void release(ModifierKey key, double now);
  // A touch went up; true when it was a clean tap, which ends any sticky
  // state without starting one.
  bool releaseTapping(ModifierKey key);
  // A touch ended without counting as a tap.
  void abandon(ModifierKey key);
  void toggleCaps() { capsLocked_ = !capsLocked_; }
  // Another key is being pressed: the modifiers to send with it. Ends the
  // modifiers that applied once and marks the held ones as used.
  Modifiers consumeForKeyPress();
  // Every modifier off and released, caps lock off.
  void clearAll();

 private:
  static constexpr size_t count = 4;
  static constexpr size_t index(ModifierKey key) { return static_cast<size_t>(key); }
  static constexpr ModifierKey keyAt(size_t i) { return static_cast<ModifierKey>(i); }

  // Lowers the held count; true when no other touch holds the key and it was
  // not used while held, so the touch ends in a tap.
  bool endTouch(ModifierKey key);

  std::array<std::optional<Mode>, count> modes_{};
  std::array<int, count> heldCounts_{};
  std::array<bool, count> usedWhileHeld_{};
  std::array<std::optional<double>, count> lastTap_{};
  bool capsLocked_ = false;
};

}  // namespace tavrin
