#include "core/file_notice.h"

#include <algorithm>

#include "core/text.h"

namespace tavrin {

// Every accepted character is ASCII, so a byte count is a character count in
// each check below, and any other byte fails it.

bool FileNotice::isToken(std::string_view text) {
  return text.size() >= 32 && text.size() <= 200 && std::all_of(text.begin(), text.end(), text::isASCIIHexDigit);
}

bool FileNotice::isKey(std::string_view text) {
  if (text.size() > 64) return false;
  const auto key = base64::decode(text, base64::Alphabet::standard, base64::Padding::required);
  return key && key->size() == 32;
}

bool FileNotice::isTopic(std::string_view text) {
  if (text.size() < 3 || text.size() > 155 || text.find('.') == std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return text::isASCIIAlnum(c) || c == '-' || c == '.'; });
}

}  // namespace tavrin
