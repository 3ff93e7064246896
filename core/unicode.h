#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::unicode {

// Text operations over ICU on UTF-8 strings. Ill-formed bytes read as U+FFFD.

// Canonical composition (NFC) and compatibility composition (NFKC: full-width
// Latin becomes ASCII, half-width katakana full-width).
std::string nfc(std::string_view s);
std::string nfkc(std::string_view s);

// True when the two texts are canonically equivalent (equal NFC forms).
// Letter case counts. Cheap when the bytes are equal or both are already NFC.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Full default case mappings (the root locale: no Turkish dotless i).
std::string lowercase(std::string_view s);
std::string uppercase(std::string_view s);

// Every hiragana letter replaced by the katakana letter of the same sound.
// The text comes back unchanged where the transliteration is not available.
std::string hiraganaToKatakana(std::string_view s);

// Character properties of one scalar.
bool isLetterMarkOrNumber(char32_t c);  // general categories L*, M*, N*
bool isWhiteSpace(char32_t c);          // the White_Space property
bool isUppercase(char32_t c);           // the Uppercase property
bool isLowercase(char32_t c);           // the Lowercase property

// A name from elsewhere (a device's, another host's) as one line that reads
// as it shows: control characters and the bidirectional controls (marks,
// embeddings, overrides, isolates) removed; line breaks, tabs and line or
// paragraph separators each one space; spaces at the ends trimmed.
std::string shownName(std::string_view s);

// Replaces every match of the regular expression `pattern` by `replacement`,
// taken literally. Nothing when the pattern does not compile.
std::optional<std::string> replaceAll(std::string_view s, std::string_view pattern, std::string_view replacement);

}  // namespace tavrin::unicode
