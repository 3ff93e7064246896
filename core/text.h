#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

using Bytes = std::vector<uint8_t>;

namespace text {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view s);

// User-perceived characters: extended grapheme clusters. Ill-formed bytes
// count as replacement characters.
size_t graphemeCount(std::string_view s);
// The first `limit` grapheme clusters of `s` (all of it when shorter).
std::string graphemePrefix(std::string_view s, size_t limit);
// Splits `s` into its grapheme clusters.
std::vector<std::string> graphemes(std::string_view s);

// True for Unicode white space and line breaks (spaces of category Z, tab,
// LF, VT, FF, CR, NEL).
bool isWhitespaceOrNewline(char32_t c);
// Removes white space and line breaks from both ends.
std::string trim(std::string_view s);

// Decodes one code point at `pos`; on ill-formed input yields U+FFFD and
// advances one byte.
char32_t decodeUTF8(std::string_view s, size_t& pos);
void appendUTF8(std::string& out, char32_t c);

bool isASCIIDigit(char c);
bool isASCIIHexDigit(char c);
bool isASCIIAlnum(char c);
// Only the ASCII letters lowered; every other byte kept.
std::string asciiLowered(std::string_view s);

}  // namespace text

namespace base64 {

enum class Alphabet { standard, urlSafe };
enum class Padding { required, none, optional };

std::string encode(const uint8_t* data, size_t size, Alphabet alphabet = Alphabet::standard, bool pad = true);
inline std::string encode(const Bytes& bytes, Alphabet alphabet = Alphabet::standard, bool pad = true) {
  return encode(bytes.data(), bytes.size(), alphabet, pad);
}
// Strict: only the alphabet's characters, no white space, padding exactly as
// asked, no data after the padding, and no impossible length.
std::optional<Bytes> decode(std::string_view s, Alphabet alphabet = Alphabet::standard,
                            Padding padding = Padding::required);

}  // namespace base64

// `count` bytes from the operating system's secure generator, or nothing when
// it fails (never a weaker fallback).
std::optional<Bytes> secureRandomBytes(size_t count);

}  // namespace tavrin
