#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/keyboard_hardware.h"

namespace qel {

// The layout kinds of the system's keyboard types, and the search for a type
// of a wanted kind near a given one.
class KeyboardTypes {
 public:
  enum class Layout { ansi, iso, jis, none };

  explicit KeyboardTypes(std::shared_ptr<platform::KeyboardHardware> hardware) : hardware_(std::move(hardware)) {}

  // Packs a short ASCII text into 32 bits, first byte highest ("ANSI" gives
  // 0x414E5349).
  static constexpr uint32_t fourCC(std::string_view text) {
    uint32_t value = 0;
    for (unsigned char byte : text) value = value * 256 + byte;
    return value;
  }

  // The keyboard type in use.
  uint32_t current() const { return hardware_->currentType(); }
  // The layout kind of a keyboard type; none outside 0...255 or when the
  // system cannot tell.
  Layout layout(int64_t type) const;
  // The type of layout `wanted` closest to `type`: first within the keyboard
  // model of `type` (neighbouring numbers whose lowest is the ANSI member),
  // then the nearest anywhere, the lower on a tie. None when no type has it.
  std::optional<uint32_t> closest(int64_t type, Layout wanted) const;

 private:
  std::shared_ptr<platform::KeyboardHardware> hardware_;
};

}  // namespace qel
