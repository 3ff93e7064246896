#pragma once

// The X keysyms that a remote framebuffer's key events carry, for machines
// reached through their screen-sharing service: key codes with their shift
// state, typed characters, and the modifier keys to hold.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/input_vocabulary.h"
#include "core/modifiers.h"

namespace tavrin::KeySymbols {

inline constexpr uint32_t shiftLeft = 0xFFE1;
inline constexpr uint32_t controlLeft = 0xFFE3;
inline constexpr uint32_t optionLeft = 0xFFE9;
inline constexpr uint32_t commandLeft = 0xFFEB;
inline constexpr uint32_t up = 0xFF52;
inline constexpr uint32_t left = 0xFF51;
inline constexpr uint32_t right = 0xFF53;
inline constexpr uint32_t returnKey = 0xFF0D;
inline constexpr uint32_t tab = 0xFF09;
inline constexpr uint32_t bracketLeft = 0x5B;
inline constexpr uint32_t bracketRight = 0x5D;
inline constexpr uint32_t f11 = 0xFFC8;

// The tables below are built once on first use (from any thread), then only read.

// Mac key codes whose keysym depends on neither shift nor layout: return,
// tab, space, the editing and arrow keys, F1 … F12, the modifiers and the
// Japanese input keys.
const std::map<uint16_t, uint32_t>& fixed();
// Mac key code → the small letter of the 26 letter keys.
const std::map<uint16_t, char>& letters();

// The keysym of a key, shifted or not, on a keyboard of `layout`; a shifted
// key with nothing of its own gives its plain character. Nothing for a code
// no table knows.
std::optional<uint32_t> symbol(uint16_t code, bool shifted, KeyboardLayoutKind layout);

// The keysym of one character (its UTF-8 text): Return for a line break, Tab
// for a tab, else its first Unicode scalar (Latin-1 as itself, anything else
// in the keysyms' Unicode range).
uint32_t symbol(std::string_view character);

// The modifier keys to hold, always control, option, command, shift.
std::vector<uint32_t> symbols(Modifiers modifiers);

// The modifier, caps lock and fn keys: codes 54 to 63.
constexpr bool isModifier(uint16_t code) { return code >= 54 && code <= 63; }

}  // namespace tavrin::KeySymbols
