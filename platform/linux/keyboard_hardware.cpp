#include "platform/linux/keyboard_hardware.h"

namespace platform::linux {

std::optional<uint32_t> KeyboardHardware::layoutCode(uint32_t type) {
  if (type != ansiType) return std::nullopt;
  return (uint32_t('A') << 24) | (uint32_t('N') << 16) | (uint32_t('S') << 8) | uint32_t('I');
}

}  // namespace platform::linux
