#pragma once

#include <string>
#include <string_view>

namespace tavrin::client {

// The client library's user-visible texts: the Japanese text is both the key
// of the library's string table and its default. No other language ships
// yet, so the key is the text.
inline std::string localized(std::string_view key) { return std::string(key); }

// A localisable format with one argument, which takes the place of the
// format's "%@" (the whole format is the key, so a translation may move it).
inline std::string localizedFormat(std::string_view key, std::string_view argument) {
  std::string text = localized(key);
  if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

// The same with two arguments, in the order of the format's "%@"s.
inline std::string localizedFormat(std::string_view key, std::string_view first, std::string_view second) {
  std::string text = localized(key);
  if (const auto at = text.find("%@"); at != std::string::npos) {
    text.replace(at, 2, first);
    if (const auto next = text.find("%@", at + first.size()); next != std::string::npos) text.replace(next, 2, second);
  }
  return text;
}

}  // namespace tavrin::client
