#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrin {

// The core library's user-visible texts: the Japanese text is both the key of
// the library's string table and its default. No other language ships yet,
// so the key is the text.
inline std::string localized(std::string_view key) { return std::string(key); }

// The text of `key` with each "%lld" in turn replaced by the next number,
// in decimal.
inline std::string localized(std::string_view key, std::initializer_list<int64_t> numbers) {
  auto text = localized(key);
  size_t from = 0;
  for (const auto number : numbers) {
    const auto at = text.find("%lld", from);
    if (at == std::string::npos) break;
    const auto digits = std::to_string(number);
    text.replace(at, 4, digits);
    from = at + digits.size();
  }
  return text;
}

}  // namespace tavrin
