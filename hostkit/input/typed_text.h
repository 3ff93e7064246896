#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel {

// How a text from the device is typed: runs of characters sent as one
// Unicode string each, and the line breaks and tabs between them sent as the
// Return and Tab keys.
struct TypedPiece {
  enum class Kind { chunk, returnKey, tabKey };
  Kind kind = Kind::chunk;
  std::u16string text;  // the chunk's UTF-16 units; empty for a key
  bool operator==(const TypedPiece&) const = default;
};

struct TypedText {
  // The most UTF-16 units one chunk carries. A chunk never splits a
  // character; one character longer than this is a chunk of its own.
  static constexpr size_t chunkUnits = 16;

  // Walks the text by characters (extended grapheme clusters): a line feed,
  // a carriage return or the pair of both is one Return, a tab one Tab.
  // Chunks carry at most `maxUnits` units (1: one character each).
  static std::vector<TypedPiece> pieces(std::string_view utf8, size_t maxUnits = chunkUnits);
  // True when the text holds a character of 127 or below other than tab,
  // line feed and carriage return: it needs an input source that types ASCII.
  static bool needsASCII(std::string_view utf8);
  // True when the text holds a character other than tab, line feed and
  // carriage return: more than keys that type no character.
  static bool typesCharacters(std::string_view utf8);
};

}  // namespace qel
