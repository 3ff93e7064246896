#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The keyboard types the system knows: numbers for keyboard models, each of
// an ANSI, ISO or JIS layout kind. Any thread.
class KeyboardHardware {
 public:
  virtual ~KeyboardHardware() = default;
  // The keyboard type of the keyboard in use.
  virtual uint32_t currentType() = 0;
  // The four-character layout code of a keyboard type ("ANSI", "ISO ",
  // "JIS ", first character in the highest byte); none when the system cannot
  // tell layouts apart or does not know the type.
  virtual std::optional<uint32_t> layoutCode(uint32_t type) = 0;
};

}  // namespace platform
