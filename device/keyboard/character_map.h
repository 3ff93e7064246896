#pragma once

// Which key and modifiers type a character on a US or a JIS Mac keyboard.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/input_vocabulary.h"
#include "core/modifiers.h"

namespace tavrin {

struct MappedKey {
  uint16_t code = 0;  // Mac virtual key code
  Modifiers modifiers{};
  bool operator==(const MappedKey&) const = default;
};

namespace CharacterMap {

// Fixed tables keyed by the character's UTF-8 text, built once on first use.
const std::map<std::string, uint16_t, std::less<>>& digits();  // both layouts, no modifiers
const std::map<std::string, MappedKey, std::less<>>& us();
const std::map<std::string, MappedKey, std::less<>>& jis();

// The key for one character (its UTF-8 text): a digit on either layout, else
// the layout's own table. Letters, space, control characters and anything
// else unlisted give nothing: the letter rows handle letters.
std::optional<MappedKey> key(std::string_view character, KeyboardLayoutKind layout);

}  // namespace CharacterMap
}  // namespace tavrin
