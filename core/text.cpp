#include "core/text.h"

#include <openssl/rand.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <climits>
#include <memory>

namespace tavrin {
namespace text {

char32_t decodeUTF8(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t length;
  char32_t c;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0)
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + length > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (size_t i = 1; i < length; ++i) {
    const uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += length;
  return c;
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isValidUTF8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t before = pos;
    const char32_t c = decodeUTF8(s, pos);
    // A real U+FFFD takes three bytes; a replacement for bad input takes one.
    if (c == 0xFFFD && pos - before != 3) return false;
  }
  return true;
}

namespace {

// Calls `visit(begin, end)` with the byte range of each grapheme cluster;
// stops early when it returns false.
template <typename Visit>
void eachGrapheme(std::string_view s, Visit visit) {
  if (s.empty()) return;
  if (s.size() > static_cast<size_t>(INT32_MAX)) return;
  UErrorCode status = U_ZERO_ERROR;
  // UTF-8 text is read in place; ICU treats ill-formed bytes as U+FFFD.
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_FAILURE(status)) return;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    utext_close(ut);
    return;
  }
  it->setText(ut, status);
  if (U_SUCCESS(status)) {
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
      if (!visit(static_cast<size_t>(start), static_cast<size_t>(end))) break;
    }
  }
  it.reset();
  utext_close(ut);
}

}  // namespace

size_t graphemeCount(std::string_view s) {
  size_t count = 0;
  eachGrapheme(s, [&](size_t, size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string graphemePrefix(std::string_view s, size_t limit) {
  if (limit == 0) return {};
  size_t count = 0, cut = s.size();
  eachGrapheme(s, [&](size_t, size_t end) {
    if (++count == limit) {
      cut = end;
      return false;
    }
    return true;
  });
  return std::string(s.substr(0, cut));
}

std::vector<std::string> graphemes(std::string_view s) {
  std::vector<std::string> out;
  eachGrapheme(s, [&](size_t begin, size_t end) {
    out.emplace_back(s.substr(begin, end - begin));
    return true;
  });
  return out;
}

bool isWhitespaceOrNewline(char32_t c) {
  if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string trim(std::string_view s) {
  size_t begin = 0, end = s.size();
  // Leading.
  while (begin < end) {
    size_t next = begin;
    if (!isWhitespaceOrNewline(decodeUTF8(s, next))) break;
    begin = next;
  }
  // Trailing: walk forward, remembering where the last non-space ended.
  size_t pos = begin, lastEnd = begin;
  while (pos < end) {
    const char32_t c = decodeUTF8(s, pos);
    if (!isWhitespaceOrNewline(c)) lastEnd = pos;
  }
  return std::string(s.substr(begin, lastEnd - begin));
}

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
bool isASCIIHexDigit(char c) { return isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isASCIIAlnum(char c) { return isASCIIDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string asciiLowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace text

namespace base64 {

namespace {
constexpr char standardChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int valueOf(char c, Alphabet alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (alphabet == Alphabet::standard) {
    if (c == '+') return 62;
    if (c == '/') return 63;
  } else {
    if (c == '-') return 62;
    if (c == '_') return 63;
  }
  return -1;
}
}  // namespace

std::string encode(const uint8_t* data, size_t size, Alphabet alphabet, bool pad) {
  const char* chars = alphabet == Alphabet::standard ? standardChars : urlChars;
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += chars[v >> 18];
    out += chars[(v >> 12) & 63];
    out += chars[(v >> 6) & 63];
    out += chars[v & 63];
  }
  if (size - i == 1) {
    const uint32_t v = uint32_t(data[i]) << 16;
    out += chars[v >> 18];
    out += chars[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (size - i == 2) {
    const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    out += chars[v >> 18];
    out += chars[(v >> 12) & 63];
    out += chars[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

std::optional<Bytes> decode(std::string_view s, Alphabet alphabet, Padding padding) {
  size_t padCount = 0;
  while (padCount < s.size() && padCount < 3 && s[s.size() - 1 - padCount] == '=') ++padCount;
  const std::string_view body = s.substr(0, s.size() - padCount);
  if (padCount > 2) return std::nullopt;
  if (padCount > 0 && padding == Padding::none) return std::nullopt;
  if (padding == Padding::required && s.size() % 4 != 0) return std::nullopt;
  if (padCount > 0 && s.size() % 4 != 0) return std::nullopt;
  const size_t rest = body.size() % 4;
  if (rest == 1) return std::nullopt;
  if (padCount > 0 && padCount != 4 - rest) return std::nullopt;

  Bytes out;
  out.reserve(body.size() / 4 * 3 + 2);
  uint32_t accumulator = 0;
  int bits = 0;
  for (char c : body) {
    const int v = valueOf(c, alphabet);
    if (v < 0) return std::nullopt;
    accumulator = (accumulator << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((accumulator >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace base64

std::optional<Bytes> secureRandomBytes(size_t count) {
  Bytes out(count);
  if (count == 0) return out;
  if (count > static_cast<size_t>(INT_MAX)) return std::nullopt;
  if (RAND_bytes(out.data(), static_cast<int>(count)) != 1) return std::nullopt;
  return out;
}

}  // namespace tavrin
