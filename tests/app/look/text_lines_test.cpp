// Texts laid out by hand break where a phrase does: never inside a word,
// before a particle or between a number and its counter.
#include "app/look/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::app {
namespace text_lines_test {

using Lines = std::vector<std::u16string>;

// Every character 10 wide, a space or an ASCII letter 5.
double measure(std::u16string_view text) {
  double width = 0;
  for (const char16_t c : text) width += c < 0x80 ? 5 : 10;
  return width;
}

std::string utf8(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string shown(const Lines& lines) {
  std::string out;
  for (const auto& line : lines) out += utf8(line) + " / ";
  return out;
}

bool hiragana(char16_t c) { return c >= 0x3041 && c <= 0x309F; }

TEST(TextLinesTest, PhrasesStayWholeAtEveryWidth) {
  struct Case {
    std::u16string text;
    // Pieces that no line break may fall inside.
    std::vector<std::u16string> whole;
    // From this width on no phrase is wider than a line.
    double narrowest = 100;
  };
  const Case cases[] = {
      {u"このパソコンでコピーするか、ファイルをここにドロップすると並びます。", {u"ドロップすると", u"並びます。"}},
      {u"ファイルをここにドロップすると、iPhone などから取れます。", {u"などから", u"取れます。", u"iPhone"}},
      {u"このパソコンのクリップボードから消します。固定した 3 件は残ります。", {u"3 件は", u"固定した", u"残ります。"}},
      {u"固定した 12345 件は残ります。", {u"12345 件は"}},
      {u"クリップボードの窓を前に出します。選ぶと、前のアプリに貼り付けます。", {u"貼り付けます。", u"選ぶと、"}},
      {u"ファイルは「ファイル」に並び、7 日のあいだ iPhone などから取れます",
       {u"「ファイル」に", u"7 日の", u"などから"}},
      // A verb keeps the verb joined to it, written in kana or in kanji, and
      // an acronym its word.
      {u"つないだ機器はすべて切れ、新しい接続用の QR コードでつなぎ直します。",
       {u"つなぎ直します。", u"QR コード"},
       150},
      {u"つないだ機器はすべて切れます。「新しい機器をつなぐ…」の QR コードで、つなぎ直してください。",
       {u"つなぎ直して", u"「新しい機器をつなぐ…」の", u"QR コードで、"},
       130},
      {u"iPhone や iPad のカメラで読み取ってください。読み取れないときは URL をコピーして、Tavrin に貼り付けます。",
       {u"読み取って", u"読み取れないときは", u"貼り付けます。"}},
      {u"許可されました。開き直すと使えます", {u"開き直すと"}},
      {u"パソコンを起動したら、自動で待ち受けます", {u"待ち受けます", u"起動したら、"}},
  };
  for (const auto& test : cases) {
    for (double width = test.narrowest; width <= 400; width += 10) {
      const Lines lines = TextLines::lines(test.text, width, measure);
      std::u16string joined;
      for (const auto& line : lines) joined += line;
      ASSERT_EQ(joined, test.text) << "nothing lost or added at " << width;
      for (size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        ASSERT_FALSE(line.empty());
        // Only a phrase wider than the line may pass it; none here is.
        EXPECT_LE(measure(std::u16string_view(line).substr(0, line.find_last_not_of(u' ') + 1)), width) << shown(lines);
        if (i > 0) {
          const char16_t endBefore = lines[i - 1][lines[i - 1].find_last_not_of(u' ')];
          EXPECT_FALSE(hiragana(line[0]) && endBefore != u'、' && endBefore != u'。')
              << "a line starts with a particle at " << width << ": " << shown(lines);
          EXPECT_NE(line[0], u'件') << "a counter starts a line at " << width << ": " << shown(lines);
        }
      }
      for (const auto& piece : test.whole) {
        bool found = false;
        for (const auto& line : lines) found = found || line.find(piece) != std::u16string::npos;
        EXPECT_TRUE(found) << utf8(piece) << " is broken at " << width << ": " << shown(lines);
      }
    }
  }
}

TEST(TextLinesTest, WhatHasNoPlaceToBreakIsBrokenBetweenCharactersAndNoParagraphEndsAlone) {
  // A long name with no phrase in it: as much as fits on each line.
  const std::u16string name = u"見積書最終版確定押印済み控え";
  const Lines cut = TextLines::lines(name, 50, measure);
  EXPECT_EQ(cut, (Lines{u"見積書最終", u"版確定押印", u"済み控え"}));
  // Latin words break at their spaces only.
  EXPECT_EQ(TextLines::lines(u"keeps this computer awake", 60, measure),
            (Lines{u"keeps this ", u"computer ", u"awake"}));
  // Two characters left alone on a last line: the lines are a little
  // narrower, so the last has company.
  EXPECT_EQ(TextLines::lines(u"あいうえおかきくけこさしすせそ、た。", 170, measure),
            (Lines{u"あいうえおかきくけこさしすせ", u"そ、た。"}));
  // Paragraphs keep their own lines; an empty one stays an empty line.
  EXPECT_EQ(TextLines::block(u"クリップボードは空です。\n\nある", 400, measure),
            (Lines{u"クリップボードは空です。", u"", u"ある"}));
  // Where two verbs join no line starts; an adjective parts from its noun.
  EXPECT_EQ(TextLines::breaks(u"新しい機器をつなぎ直す"), (std::vector<size_t>{3}));
  // Punctuation never starts a line.
  for (const auto& line : TextLines::lines(u"あいうえおかきくけ。こさしすせ", 90, measure)) EXPECT_NE(line[0], u'。');
}

TEST(TextLinesTest, ANameIsCutInItsMiddleAndTheWordsAroundItNever) {
  const std::u16string words = u"ダウンロード（共有フォルダー）に保存しました：";
  const std::u16string name = u"2026年12月 見積もり 最終版（確定・押印済み）.pdf";
  // At the footer's width: the words whole, the name on a line of its own,
  // its start and its extension kept.
  const Lines lines = TextLines::withName(words, name, 190, measure);
  ASSERT_GE(lines.size(), 2u);
  std::u16string wordsShown;
  for (size_t i = 0; i + 1 < lines.size(); ++i) wordsShown += lines[i];
  EXPECT_EQ(wordsShown, words) << shown(lines);
  const std::u16string& last = lines.back();
  EXPECT_LE(measure(last), 190);
  EXPECT_NE(last.find(u'…'), std::u16string::npos) << shown(lines);
  EXPECT_TRUE(last.starts_with(u"2026") && last.ends_with(u"）.pdf")) << shown(lines);
  // Wide enough: one line, whole.
  EXPECT_EQ(TextLines::withName(u"保存しました：", u"a.pdf", 400, measure), (Lines{u"保存しました：a.pdf"}));
  // A short name fits after the words on their last line.
  EXPECT_EQ(TextLines::withName(words, u"a.pdf", 190, measure).back().ends_with(u"：a.pdf"), true);

  struct Cut {
    std::u16string name;
    double width;
    std::u16string shown;
  };
  const Cut cuts[] = {
      {u"short.txt", 100, u"short.txt"},              // fits: whole
      {u"abcdefghijklmnop.txt", 60, u"abcde…p.txt"},  // the extension whole, the start kept
      {u"abcdefghijklmnopqrst", 50, u"abcd…qrst"},    // no extension: both ends
      {u"写真まとめ写真まとめ", 50, u"写真…とめ"},    // characters of any width
      {u"abcdef", 4, u"…"},                           // nothing fits: only the mark
  };
  for (const auto& test : cuts) EXPECT_EQ(TextLines::middleCut(test.name, test.width, measure), test.shown);
}

}  // namespace text_lines_test
}  // namespace qel::app
