#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// One key combination taken for this program whatever window has the
// keyboard. Key codes are the host's virtual key codes; modifiers the
// bits command 0x100, shift 0x200, option 0x800 and control 0x1000.
class GlobalHotKey {
 public:
  // What a grab gave: taken, or why not.
  static constexpr int grabbed = 0;
  // Another program holds the combination.
  static constexpr int heldElsewhere = 10;
  // This keyboard has no key for the code.
  static constexpr int noSuchKey = -1;

  virtual ~GlobalHotKey() = default;
  // Takes the combination in place of any earlier one; `grabbed` or why
  // not (nothing is then taken). From one thread at a time.
  virtual int grab(uint32_t keyCode, uint32_t modifiers) = 0;
  // Gives back the combination taken, if any.
  virtual void release() = 0;
  // Called on a thread of the hot key's own at each press of the
  // combination; set before the first grab.
  virtual void setOnPress(std::function<void()> pressed) = 0;
};

}  // namespace platform
