#include "device/keyboard/kana_variant.h"

#include <algorithm>

namespace tavrin::KanaVariant {

const std::vector<std::vector<std::string>>& cycles() {
  static const std::vector<std::vector<std::string>> all{
      {"あ", "ぁ"},       {"い", "ぃ"}, {"う", "ぅ", "ゔ"}, {"え", "ぇ"},       {"お", "ぉ"},       {"か", "が"},
      {"き", "ぎ"},       {"く", "ぐ"}, {"け", "げ"},       {"こ", "ご"},       {"さ", "ざ"},       {"し", "じ"},
      {"す", "ず"},       {"せ", "ぜ"}, {"そ", "ぞ"},       {"た", "だ"},       {"ち", "ぢ"},       {"つ", "っ", "づ"},
      {"て", "で"},       {"と", "ど"}, {"は", "ば", "ぱ"}, {"ひ", "び", "ぴ"}, {"ふ", "ぶ", "ぷ"}, {"へ", "べ", "ぺ"},
      {"ほ", "ぼ", "ぽ"}, {"や", "ゃ"}, {"ゆ", "ゅ"},       {"よ", "ょ"},       {"わ", "ゎ"},
  };
  return all;
}

std::optional<std::string> next(std::string_view kana) {
  for (const auto& cycle : cycles()) {
    const auto found = std::find(cycle.begin(), cycle.end(), kana);
    if (found == cycle.end()) continue;
    const auto after = std::next(found);
    return after == cycle.end() ? cycle.front() : *after;
  }
  return std::nullopt;
}

}  // namespace tavrin::KanaVariant
