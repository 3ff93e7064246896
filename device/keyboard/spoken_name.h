#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Matching a spoken machine name against typed ones. Names are typed in
// Latin letters ("MacBook Air") while Japanese speech comes back in kana
// ("マックブックエアー"): both are reduced to a key in which common readings of
// computer words become their Latin spelling.
struct SpokenName {
  struct Reading {
    std::string_view kana;
    std::string_view latin;
  };

  // The order of replacement in `key` and of search in the reverse lookup.
  // A reading comes before every shorter one it contains (ゼンブック before
  // ブック, レッツノート before ノート): replaced later, it would never be found.
  static const std::array<Reading, 41> readings;

  // Compatibility composition, hiragana to katakana, the readings replaced
  // by their Latin spelling, lower-cased, then letters, marks and numbers only.
  static std::string key(std::string_view text);
  // Both keys non-empty and one contains the other.
  static bool matches(std::string_view name, std::string_view spoken);
  // Other forms of `name` a speaker may use, none that also fits another of
  // `among` (the names of all machines), none twice, never `name` itself.
  static std::vector<std::string> synonyms(std::string_view name, const std::vector<std::string>& among);
  // Words split at white space, at a change between ASCII and not, and
  // before an upper-case letter that follows a lower-case one.
  static std::vector<std::string> splitWords(std::string_view text);
  // Every scalar below 128.
  static bool isLatin(std::string_view text);
};

}  // namespace tavrin
