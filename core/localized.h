#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// The core library's user-visible texts: the Japanese text is both the key of
// the library's string table and its default. No other language ships yet,
// so the key is the text.
inline std::string localized(std::string_view key) { return std::string(key); }

}  // namespace tavrin
