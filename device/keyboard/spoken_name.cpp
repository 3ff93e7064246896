#include "device/keyboard/spoken_name.h"

#include <algorithm>
#include <optional>

#include "core/text.h"
#include "core/unicode.h"

namespace tavrin {

const std::array<SpokenName::Reading, 41> SpokenName::readings{{
    {"アイマック", "imac"},
    {"マックブック", "macbook"},
    {"マックスタジオ", "macstudio"},
    {"マックミニ", "macmini"},
    {"マックプロ", "macpro"},
    {"マックス", "max"},
    {"マック", "mac"},
    {"ゼンブック", "zenbook"},
    {"ダイナブック", "dynabook"},
    {"ブック", "book"},
    {"プロ", "pro"},
    {"ミニ", "mini"},
    {"エアー", "air"},
    {"エア", "air"},
    {"スタジオ", "studio"},
    {"アイパッド", "ipad"},
    {"サーフェイス", "surface"},
    {"サーフェス", "surface"},
    {"ウィンドウズ", "windows"},
    {"ウインドウズ", "windows"},
    {"リナックス", "linux"},
    {"ウブントゥ", "ubuntu"},
    {"ゲーミング", "gaming"},
    {"ラップトップ", "laptop"},
    {"デスクトップ", "desktop"},
    {"レッツノート", "letsnote"},
    {"ノート", "note"},
    {"ピーシー", "pc"},
    {"ピクセル", "px"},
    {"ホーム", "home"},
    {"オフィス", "office"},
    {"ワーク", "work"},
    {"シンクパッド", "thinkpad"},
    {"デル", "dell"},
    {"レノボ", "lenovo"},
    {"バイオ", "vaio"},
    {"ワン", "1"},
    {"ツー", "2"},
    {"スリー", "3"},
    {"フォー", "4"},
    {"ファイブ", "5"},
}};

namespace {

std::vector<char32_t> scalarsOf(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t pos = 0; pos < s.size();) out.push_back(text::decodeUTF8(s, pos));
  return out;
}

void replaceEvery(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

bool isASCIICharacter(std::string_view c) {
  return (c.size() == 1 && static_cast<unsigned char>(c[0]) < 0x80) || c == "\r\n";
}

bool isWhiteSpaceCharacter(std::string_view c) {
  size_t pos = 0;
  return !c.empty() && unicode::isWhiteSpace(text::decodeUTF8(c, pos));
}

// For one scalar its property; for a cluster, unchanged by one mapping and
// changed by the other.
bool isUppercaseCharacter(std::string_view c) {
  const auto scalars = scalarsOf(c);
  if (scalars.size() == 1) return unicode::isUppercase(scalars[0]);
  return unicode::uppercase(c) == c && unicode::lowercase(c) != c;
}

bool isLowercaseCharacter(std::string_view c) {
  const auto scalars = scalarsOf(c);
  if (scalars.size() == 1) return unicode::isLowercase(scalars[0]);
  return unicode::lowercase(c) == c && unicode::uppercase(c) != c;
}

std::optional<std::string_view> reverseReading(std::string_view word) {
  const std::string lower = unicode::lowercase(word);
  for (const auto& reading : SpokenName::readings)
    if (reading.latin == lower) return reading.kana;
  return std::nullopt;
}

std::string join(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += separator;
    out += words[i];
  }
  return out;
}

bool isLatinLetterWord(std::string_view word) {
  return word.size() >= 2 &&
         std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

std::string trimSpacesAndTabs(std::string_view s) {
  const size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const size_t end = s.find_last_not_of(" \t");
  return std::string(s.substr(begin, end - begin + 1));
}

}  // namespace

std::string SpokenName::key(std::string_view input) {
  std::string s = unicode::hiraganaToKatakana(unicode::nfkc(input));
  for (const auto& reading : readings) replaceEvery(s, reading.kana, reading.latin);
  const std::string lower = unicode::lowercase(s);
  std::string out;
  for (const char32_t c : scalarsOf(lower))
    if (unicode::isLetterMarkOrNumber(c)) text::appendUTF8(out, c);
  return out;
}

bool SpokenName::matches(std::string_view name, std::string_view spoken) {
  const std::string a = key(name);
  const std::string b = key(spoken);
  if (a.empty() || b.empty()) return false;
  return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

std::vector<std::string> SpokenName::splitWords(std::string_view input) {
  std::vector<std::string> words;
  std::string word;
  std::string previous;  // the last character of `word`
  auto finish = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
    previous.clear();
  };
  for (const auto& c : text::graphemes(input)) {
    if (isWhiteSpaceCharacter(c)) {
      finish();
      continue;
    }
    if (!previous.empty() && (isASCIICharacter(previous) != isASCIICharacter(c) ||
                              (isLowercaseCharacter(previous) && isUppercaseCharacter(c))))
      finish();
    word += c;
    previous = c;
  }
  finish();
  return words;
}

bool SpokenName::isLatin(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::vector<std::string> SpokenName::synonyms(std::string_view name, const std::vector<std::string>& among) {
  std::vector<std::string> front;  // steps 1 and 2: never filtered
  const std::string cleaned = trimSpacesAndTabs(unicode::replaceAll(name, "[-_./]+", " ").value_or(std::string(name)));
  if (cleaned != name && !cleaned.empty()) front.push_back(cleaned);

  const auto words = splitWords(cleaned);
  std::vector<std::string> mapped;
  for (const auto& word : words) {
    const auto reading = reverseReading(word);
    mapped.push_back(reading ? std::string(*reading) : word);
  }
  if (mapped != words) {
    front.push_back(join(mapped, ""));
    if (std::all_of(words.begin(), words.end(), [](const std::string& w) { return isLatin(w); }))
      front.push_back(join(mapped, " "));
  }

  std::vector<std::vector<std::string>> groups(1);
  for (const auto& word : words) {
    if (isLatinLetterWord(word))
      groups.back().push_back(word);
    else
      groups.emplace_back();
  }
  std::vector<std::string> grouped;
  for (const auto& group : groups) {
    if (group.empty()) continue;
    grouped.push_back(join(group, " "));
    std::vector<std::string> kana;
    for (const auto& word : group)
      if (const auto reading = reverseReading(word)) kana.emplace_back(*reading);
    if (kana.size() == group.size()) grouped.push_back(join(kana, ""));
    if (group.size() > 1) {
      for (const auto& word : group) {
        grouped.push_back(word);
        if (const auto reading = reverseReading(word)) grouped.emplace_back(*reading);
      }
    }
  }

  // A group candidate that would also fit another machine is dropped.
  std::vector<std::string> otherKeys;
  for (const auto& other : among)
    if (other != name) otherKeys.push_back(key(other));
  std::erase_if(grouped, [&](const std::string& candidate) {
    const std::string candidateKey = key(candidate);
    return std::any_of(otherKeys.begin(), otherKeys.end(),
                       [&](const std::string& k) { return k.find(candidateKey) != std::string::npos; });
  });

  std::vector<std::string> result;
  for (auto* list : {&front, &grouped}) {
    for (auto& candidate : *list) {
      if (candidate.empty() || candidate == name) continue;
      if (std::find(result.begin(), result.end(), candidate) != result.end()) continue;
      result.push_back(std::move(candidate));
    }
  }
  return result;
}

}  // namespace tavrin
