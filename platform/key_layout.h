#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The keyboard layout in force, for naming keys the way the user's keyboard
// labels them. Key codes are the host's virtual key codes (the key positions
// of an ANSI keyboard, 0 to 127). Any thread.
class KeyLayout {
 public:
  virtual ~KeyLayout() = default;
  // What the key types with no modifier held in the current layout (UTF-8,
  // as the layout gives it: not upper-cased, possibly white space); none
  // when this keyboard has no such key or the key types no character.
  virtual std::optional<std::string> baseCharacter(uint16_t keyCode) = 0;
  // The virtual key code of a key of this keyboard as the window system
  // numbers it; none for a key the vocabulary does not know.
  virtual std::optional<uint16_t> keyCodeOf(uint32_t nativeKeyCode) = 0;
};

}  // namespace platform
