#pragma once

// Kana sent as the romaji key strokes the host's own Japanese input method
// turns back into them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_vocabulary.h"
#include "device/keyboard/character_map.h"

namespace tavrin::Romaji {

// One kana or symbol (its whole UTF-8 text) to its romaji: kunrei spelling,
// ん as "nn", small kana with the prefix x, and the ASCII characters the
// flick keyboard offers as themselves. Built once on first use, then only read.
const std::map<std::string, std::string, std::less<>>& table();

// The table's romaji for exactly this text, or nothing.
std::optional<std::string> keys(std::string_view text);

// The key strokes that type the text's romaji on a keyboard of `layout`, one
// per romaji character; nothing when the text has no romaji or one of its
// characters has no key.
std::optional<std::vector<MappedKey>> keyStrokes(std::string_view text, KeyboardLayoutKind layout);

}  // namespace tavrin::Romaji
