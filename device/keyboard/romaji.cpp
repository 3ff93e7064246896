#include "device/keyboard/romaji.h"

#include <cstdint>

#include "device/keyboard/shortcut_keys.h"

namespace tavrin::Romaji {
namespace {

std::map<std::string, std::string, std::less<>> buildTable() {
  struct Row {
    std::initializer_list<std::string_view> kana;
    std::initializer_list<std::string_view> romaji;
  };
  static const Row rows[] = {
      {{"あ", "い", "う", "え", "お"}, {"a", "i", "u", "e", "o"}},
      {{"か", "き", "く", "け", "こ"}, {"ka", "ki", "ku", "ke", "ko"}},
      {{"さ", "し", "す", "せ", "そ"}, {"sa", "si", "su", "se", "so"}},
      {{"た", "ち", "つ", "て", "と"}, {"ta", "ti", "tu", "te", "to"}},
      {{"な", "に", "ぬ", "ね", "の"}, {"na", "ni", "nu", "ne", "no"}},
      {{"は", "ひ", "ふ", "へ", "ほ"}, {"ha", "hi", "hu", "he", "ho"}},
      {{"ま", "み", "む", "め", "も"}, {"ma", "mi", "mu", "me", "mo"}},
      {{"や", "ゆ", "よ"}, {"ya", "yu", "yo"}},
      {{"ら", "り", "る", "れ", "ろ"}, {"ra", "ri", "ru", "re", "ro"}},
      {{"わ", "を", "ん"}, {"wa", "wo", "nn"}},
      {{"が", "ぎ", "ぐ", "げ", "ご"}, {"ga", "gi", "gu", "ge", "go"}},
      {{"ざ", "じ", "ず", "ぜ", "ぞ"}, {"za", "zi", "zu", "ze", "zo"}},
      {{"だ", "ぢ", "づ", "で", "ど"}, {"da", "di", "du", "de", "do"}},
      {{"ば", "び", "ぶ", "べ", "ぼ"}, {"ba", "bi", "bu", "be", "bo"}},
      {{"ぱ", "ぴ", "ぷ", "ぺ", "ぽ"}, {"pa", "pi", "pu", "pe", "po"}},
      {{"ぁ", "ぃ", "ぅ", "ぇ", "ぉ"}, {"xa", "xi", "xu", "xe", "xo"}},
      {{"っ", "ゃ", "ゅ", "ょ", "ゎ"}, {"xtu", "xya", "xyu", "xyo", "xwa"}},
      {{"ゔ"}, {"vu"}},
      {{"ー", "、", "。", "？", "！", "「", "」", "〜"}, {"-", ",", ".", "?", "!", "[", "]", "~"}},
  };
  std::map<std::string, std::string, std::less<>> table;
  for (const auto& row : rows) {
    auto romaji = row.romaji.begin();
    for (const auto kana : row.kana) table.emplace(kana, *romaji++);
  }
  for (const char c : std::string_view("0123456789()[].,-/%#$*+=<>:^|\\"))
    table.emplace(std::string(1, c), std::string(1, c));
  return table;
}

// The letter keys' codes, from the keys a shortcut button may use.
const std::map<char, uint16_t>& letterCodes() {
  static const std::map<char, uint16_t> codes = [] {
    std::map<char, uint16_t> built;
    for (const auto& key : ShortcutKeys::all()) {
      if (key.label.size() != 1) continue;
      const char c = key.label[0];
      if (c >= 'A' && c <= 'Z') built.emplace(static_cast<char>(c - 'A' + 'a'), key.code);
      if (c >= 'a' && c <= 'z') built.emplace(c, key.code);
    }
    return built;
  }();
  return codes;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& table() {
  static const auto built = buildTable();
  return built;
}

std::optional<std::string> keys(std::string_view text) {
  const auto& romaji = table();
  const auto found = romaji.find(text);
  if (found == romaji.end()) return std::nullopt;
  return found->second;
}

std::optional<std::vector<MappedKey>> keyStrokes(std::string_view text, KeyboardLayoutKind layout) {
  const auto romaji = keys(text);
  if (!romaji) return std::nullopt;
  std::vector<MappedKey> strokes;
  strokes.reserve(romaji->size());
  const auto& letters = letterCodes();
  for (const char c : *romaji) {
    if (const auto letter = letters.find(c); letter != letters.end()) {
      strokes.push_back(MappedKey{letter->second, Modifiers{}});
    } else if (const auto key = CharacterMap::key(std::string_view(&c, 1), layout)) {
      strokes.push_back(*key);
    } else {
      return std::nullopt;
    }
  }
  return strokes;
}

}  // namespace tavrin::Romaji
