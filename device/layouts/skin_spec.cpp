#include "device/layouts/skin_spec.h"

#include <cstdint>

#include "core/text.h"

namespace tavrin {
namespace {

// The tab and the space separators (general category Zs); line breaks are
// not among them.
constexpr bool isBlank(char32_t c) {
  return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trimmedBlanks(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t next = start;
    if (!isBlank(text::decodeUTF8(s, next))) break;
    start = next;
  }
  s.remove_prefix(start);
  // From the end: step back over a whole UTF-8 sequence and test it.
  while (!s.empty()) {
    size_t begin = s.size() - 1;
    while (begin > 0 && (static_cast<uint8_t>(s[begin]) & 0xC0) == 0x80) --begin;
    size_t pos = begin;
    const char32_t c = text::decodeUTF8(s, pos);
    if (pos != s.size() || !isBlank(c)) break;
    s.remove_suffix(s.size() - begin);
  }
  return s;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned hex number with an optional sign, as the colour grammar has
// it: "-" only for a value of 0. Written by hand: library readers also take
// blanks, "0x" and wrap negative numbers.
std::optional<uint64_t> readHex(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : s) {
    const int digit = hexValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);  // at most 8 digits: no overflow
  }
  if (negative && value != 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SkinSpec::Rgba> SkinSpec::rgba(std::string_view text) {
  std::string_view rest = trimmedBlanks(text);
  if (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  // Every character the number may hold is ASCII, so bytes count characters.
  if (rest.size() != 6 && rest.size() != 8) return std::nullopt;
  const auto number = readHex(rest);
  if (!number) return std::nullopt;
  const uint64_t v = rest.size() == 6 ? *number * 256 + 255 : *number;
  const auto channel = [v](int shift) { return static_cast<double>((v >> shift) & 0xFF) / 255.0; };
  return Rgba{channel(24), channel(16), channel(8), channel(0)};
}

bool SkinSpec::isValid() const {
  for (const std::string* colour :
       {&deck, &keyFill, &keyPressedFill, &keyActiveFill, &keyBorder, &keyActiveBorder, &legend, &legendDim,
        &legendActive, &lockMark, &capsLightOff, &capsLightOn, &trackpadFill, &trackpadBorder, &trackpadDragBorder,
        &barTint, &barActiveTint, &barActiveFill}) {
    if (!rgba(*colour)) return false;
  }
  for (const auto* colour : {&well, &keyShadow}) {
    if (*colour && !rgba(**colour)) return false;
  }
  return true;
}

}  // namespace tavrin
