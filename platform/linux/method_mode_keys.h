#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_sources.h"

namespace platform::linux {

// The keys of a Japanese keyboard that choose how the input method types:
// 英数 (Latin letters) and かな (kana).
enum class ModeKey { latin, kana };

// The key symbols to press, one after the other, that bring the input
// method of `source` into the mode `key` asks for, as that key does on a
// Japanese keyboard: empty when the method is in that mode already; none when
// the method offers no key for it (the key then goes out as it stands).
// Fcitx 5 has keys that turn its input method on and off; IBus's Anthy one
// that toggles between kana and Latin input, pressed only when its mode is
// known.
std::optional<std::vector<uint32_t>> methodModeKeys(const InputSourceInfo& source, ModeKey key);

// The source `source` becomes once the keys methodModeKeys gives for `key`
// have taken effect, where those keys toggle (so that a key pressed before
// the method has shown the mode they lead to must start from it); none where
// they set the mode outright or there are none.
std::optional<std::string> sourceAfterModeKeys(const InputSourceInfo& source, ModeKey key);

}  // namespace platform::linux
