#include "core/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <climits>
#include <memory>
#include <mutex>

namespace tavrin::unicode {

namespace {

icu::UnicodeString fromUTF8(std::string_view s) {
  if (s.size() > static_cast<size_t>(INT32_MAX)) return {};
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUTF8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

bool isASCII(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string normalized(std::string_view s, const icu::Normalizer2* (*instance)(UErrorCode&)) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = instance(status);
  if (U_FAILURE(status) || !normalizer) return std::string(s);
  const icu::UnicodeString result = normalizer->normalize(fromUTF8(s), status);
  if (U_FAILURE(status)) return std::string(s);
  return toUTF8(result);
}

bool isNFC(std::string_view s) {
  if (isASCII(s)) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || !normalizer) return false;
  const bool result = normalizer->isNormalized(fromUTF8(s), status);
  return U_SUCCESS(status) && result;
}

// The transliterator is costly to make and not meant for use by two threads
// at once: one instance, behind a lock.
struct HiraganaKatakana {
  std::mutex mutex;
  std::unique_ptr<icu::Transliterator> transliterator;

  HiraganaKatakana() {
    UErrorCode status = U_ZERO_ERROR;
    transliterator.reset(icu::Transliterator::createInstance("Hiragana-Katakana", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) transliterator.reset();
  }
};

}  // namespace

std::string nfc(std::string_view s) {
  if (isASCII(s)) return std::string(s);
  return normalized(s, &icu::Normalizer2::getNFCInstance);
}

std::string nfkc(std::string_view s) {
  if (isASCII(s)) return std::string(s);
  return normalized(s, &icu::Normalizer2::getNFKCInstance);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isNFC(a) && isNFC(b)) return false;
  return nfc(a) == nfc(b);
}

std::string lowercase(std::string_view s) {
  icu::UnicodeString text = fromUTF8(s);
  text.toLower(icu::Locale::getRoot());
  return toUTF8(text);
}

std::string uppercase(std::string_view s) {
  icu::UnicodeString text = fromUTF8(s);
  text.toUpper(icu::Locale::getRoot());
  return toUTF8(text);
}

std::string hiraganaToKatakana(std::string_view s) {
  if (isASCII(s)) return std::string(s);
  static HiraganaKatakana shared;
  if (!shared.transliterator) return std::string(s);
  icu::UnicodeString text = fromUTF8(s);
  {
    std::lock_guard lock(shared.mutex);
    shared.transliterator->transliterate(text);
  }
  return toUTF8(text);
}

bool isLetterMarkOrNumber(char32_t c) {
  const uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & mask) != 0;
}

bool isWhiteSpace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool isUppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool isLowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }

std::string shownName(std::string_view s) {
  const icu::UnicodeString text = fromUTF8(s);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    const auto type = u_charType(c);
    if (type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR || (type == U_CONTROL_CHAR && u_isUWhiteSpace(c))) {
      kept.append(UChar32(' '));
    } else if (type != U_CONTROL_CHAR && !u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL)) {
      kept.append(c);
    }
  }
  std::string out = toUTF8(kept);
  const auto begin = out.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return out.substr(begin, out.find_last_not_of(' ') - begin + 1);
}

std::optional<std::string> replaceAll(std::string_view s, std::string_view pattern, std::string_view replacement) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(fromUTF8(pattern), 0, parseError, status));
  if (U_FAILURE(status) || !compiled) return std::nullopt;
  const icu::UnicodeString input = fromUTF8(s);
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return std::nullopt;
  // "$" and "\" mean group references and escapes to the matcher.
  const icu::UnicodeString raw = fromUTF8(replacement);
  icu::UnicodeString literal;
  for (int32_t i = 0; i < raw.length(); ++i) {
    const char16_t unit = raw.charAt(i);
    if (unit == u'$' || unit == u'\\') literal.append(u'\\');
    literal.append(unit);
  }
  const icu::UnicodeString result = matcher->replaceAll(literal, status);
  if (U_FAILURE(status)) return std::nullopt;
  return toUTF8(result);
}

}  // namespace tavrin::unicode
