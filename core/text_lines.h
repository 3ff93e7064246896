#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// How a view that lays a text out by hand breaks it into lines, so that
// every line reads as whole words at whatever width the window gives.
//
// Japanese has no spaces, and the toolkit's own wrapping breaks between any
// two characters: inside a word ("などか / ら取れます"), before a particle
// ("ドロップする / と並びます"), between a number and its counter ("固定した
// 3 / 件は残ります"). Here a line starts only where a phrase does:
// - after a space, or after a clause's punctuation;
// - where kana give way to a word of kanji, katakana or Latin letters;
// - never with hiragana (a particle, an ending) unless a clause ended just
//   before, never with the word that counts a number, never inside a word
//   of kanji, katakana or Latin letters, never between a verb and the verb
//   joined to it ("つなぎ / 直します", "貼 / り付けます"), never between an
//   acronym and the word it is part of ("QR / コード"), never inside a name
//   in quotation brackets (「新しい機器をつなぐ…」).
// The desktop's rules for punctuation hold too ("。" never starts a line).
// A phrase wider than a whole line (a long file name) is broken between
// characters. A paragraph does not end on a line of one or two characters
// (LoneLastLine).
//
// Texts are UTF-16, as the toolkit holds them; offsets count its units.
struct TextLines {
  // The room a text keeps from the left and right edges of what it sits in.
  static constexpr int margin = 16;

  // The width of a piece of text (spaces at a line's end are never given).
  using Measure = std::function<double(std::u16string_view)>;

  // The offsets where a line may start, ascending; neither 0 nor the end.
  static std::vector<size_t> breaks(std::u16string_view paragraph);

  // The paragraph in lines no wider than `width`; one after the other the
  // lines are the paragraph again (a space a line broke at stays at its end).
  static std::vector<std::u16string> lines(std::u16string_view paragraph, double width, const Measure& measure);
  // Each paragraph of a text (parted by line feeds) in its lines.
  static std::vector<std::u16string> block(std::u16string_view text, double width, const Measure& measure);

  // Words that end in a name ("…に保存しました：" and a file's name): the
  // words broken as any text and never cut; the name on their last line
  // when it fits there, else on a line of its own, cut in its middle when
  // wider than a line.
  static std::vector<std::u16string> withName(std::u16string_view words, std::u16string_view name, double width,
                                              const Measure& measure);

  // A name no wider than `width`: whole when it fits, else its start and
  // its end (the extension whole where it can be) around "…".
  static std::u16string middleCut(std::u16string_view name, double width, const Measure& measure);
};

}  // namespace tavrin
