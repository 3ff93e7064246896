#pragma once

#include <cstdint>
#include <optional>

namespace platform::linux {

// The X key symbol that a virtual key code of the host's key vocabulary (the
// key positions of an ANSI keyboard, 0 to 127) stands for; none for codes
// that name no key X knows (the function key, unused positions).
std::optional<uint32_t> keysymForMacKeyCode(uint16_t code);

// The keyboard a device shows its user: an ANSI (US) one, or a Japanese (JIS)
// one, whose keys in the same positions show other characters (@ [ ] ^ : and
// the shifted digits) and which has the keys ¥ (93) and _ (94).
enum class ShownKeyboard { ansi, jis };

// The characters a key of the keyboard the device shows types plain and with
// shift (a JIS key that shows no shifted character types its plain one);
// none for keys that type no character (Return, Tab, the space bar, the
// keypad, arrows, function and modifier keys).
struct ShownCharacters {
  char32_t plain;
  char32_t shifted;
};
std::optional<ShownCharacters> shownCharacters(uint16_t code, ShownKeyboard keyboard);

// The X key symbol that types one Unicode scalar value: the one layouts
// bind to it where X names one, else its Unicode key symbol.
uint32_t keysymForCodePoint(char32_t c);

// The printable character a key symbol types; 0 for one that types none
// (a function, modifier or dead key, a control character) and for the
// keypad's.
char32_t characterOfKeysym(uint32_t sym);

}  // namespace platform::linux
