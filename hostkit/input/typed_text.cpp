#include "hostkit/input/typed_text.h"

#include "core/text.h"

namespace qel {

namespace {

std::u16string utf16(std::string_view utf8) {
  std::u16string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c = tavrin::text::decodeUTF8(utf8, pos);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xd800 + (c >> 10)));
      out.push_back(char16_t(0xdc00 + (c & 0x3ff)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

}  // namespace

std::vector<TypedPiece> TypedText::pieces(std::string_view utf8, size_t maxUnits) {
  std::vector<TypedPiece> out;
  std::u16string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    out.push_back({TypedPiece::Kind::chunk, std::move(pending)});
    pending.clear();
  };
  for (const auto& character : tavrin::text::graphemes(utf8)) {
    if (character == "\n" || character == "\r" || character == "\r\n") {
      flush();
      out.push_back({TypedPiece::Kind::returnKey, {}});
    } else if (character == "\t") {
      flush();
      out.push_back({TypedPiece::Kind::tabKey, {}});
    } else {
      auto units = utf16(character);
      if (pending.size() + units.size() > maxUnits) flush();
      pending += units;
    }
  }
  flush();
  return out;
}

bool TypedText::needsASCII(std::string_view utf8) {
  for (unsigned char byte : utf8) {
    // Bytes below 0x80 are ASCII characters in UTF-8, never part of another.
    if (byte <= 127 && byte != '\t' && byte != '\n' && byte != '\r') return true;
  }
  return false;
}

bool TypedText::typesCharacters(std::string_view utf8) {
  return utf8.find_first_not_of("\t\n\r") != std::string_view::npos;
}

}  // namespace qel
