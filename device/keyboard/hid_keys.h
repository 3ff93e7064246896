#pragma once

// A hardware keyboard on the device reports USB HID usages of the keyboard
// page; the host wants Mac key codes.

#include <cstdint>
#include <map>
#include <optional>

namespace tavrin::HIDKeys {

inline constexpr uint16_t leftCommand = 55;
inline constexpr uint16_t rightCommand = 54;
inline constexpr uint16_t eisu = 102;  // 英数
inline constexpr uint16_t kana = 104;  // かな

// Usage to Mac key code: letters, digits, F1 to F12, and the named keys.
// Built once.
const std::map<int, uint16_t>& table();

// The code of a usage; nothing for a usage the table does not hold.
std::optional<uint16_t> macKeyCode(int usage);

}  // namespace tavrin::HIDKeys
