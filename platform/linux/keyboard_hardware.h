#pragma once

#include "platform/keyboard_hardware.h"

namespace platform::linux {

// X11 has no keyboard-type numbers: keys are posted by key symbol, so the
// layout of the physical keyboard does not change what a posted key types.
// This answers as one ANSI keyboard, the layout the key codes are named after.
class KeyboardHardware final : public platform::KeyboardHardware {
 public:
  static constexpr uint32_t ansiType = 40;
  uint32_t currentType() override { return ansiType; }
  std::optional<uint32_t> layoutCode(uint32_t type) override;
};

}  // namespace platform::linux
