#pragma once

#include <cstdint>
#include <optional>

namespace platform::linux {

// The X key symbol that a virtual key code of the host's key vocabulary (the
// key positions of an ANSI keyboard, 0 to 127) stands for; none for codes
// that name no key X knows (the function key, unused positions).
std::optional<uint32_t> keysymForMacKeyCode(uint16_t code);

// The X key symbol that types one Unicode scalar value.
uint32_t keysymForCodePoint(char32_t c);

}  // namespace platform::linux
