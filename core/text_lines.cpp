#include "core/text_lines.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "core/lone_line.h"

namespace tavrin {

namespace {

using Stops = std::vector<size_t>;

// The opportunities one of ICU's break iterators gives in a text,
// ascending, without 0 and the end.
Stops iterate(icu::BreakIterator* iterator, std::u16string_view text) {
  Stops stops;
  if (!iterator || text.empty() || text.size() > size_t(INT32_MAX)) return stops;
  // An alias of the caller's characters: nothing is copied.
  const icu::UnicodeString aliased(false, text.data(), static_cast<int32_t>(text.size()));
  iterator->setText(aliased);
  for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next())
    if (at > 0 && size_t(at) < text.size()) stops.push_back(size_t(at));
  return stops;
}

Stops icuBreaks(std::u16string_view text, bool lines) {
  UErrorCode status = U_ZERO_ERROR;
  // Strict: small kana and the long vowel mark never start a line either.
  std::unique_ptr<icu::BreakIterator> iterator(
      lines ? icu::BreakIterator::createLineInstance(icu::Locale("ja@lb=strict"), status)
            : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return {};
  return iterate(iterator.get(), text);
}

// Between characters (grapheme clusters), for what has no better place.
Stops characterStops(std::u16string_view text) { return icuBreaks(text, false); }

UChar32 at(std::u16string_view text, size_t offset) {
  UChar32 c = 0;
  size_t i = offset;
  U16_NEXT(text.data(), i, text.size(), c);
  return c;
}

UChar32 before(std::u16string_view text, size_t offset) {
  UChar32 c = 0;
  size_t i = offset;
  U16_PREV(text.data(), 0, i, c);
  return c;
}

bool space(UChar32 c) { return u_isUWhiteSpace(c); }
bool hiragana(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(c, &status) == USCRIPT_HIRAGANA;
}
bool kanaOrKanji(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const auto script = uscript_getScript(c, &status);
  return script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_HAN || c == 0x30FC;
}
bool kanji(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(c, &status) == USCRIPT_HAN;
}
// The particles that stand alone between two words.
bool particle(UChar32 c) {
  static constexpr std::u16string_view particles = u"のにをはがでともへや";
  return c <= 0xFFFF && particles.find(char16_t(c)) != std::u16string_view::npos;
}
// The last kana of a verb's stem written in kana, where a second verb may
// join it ("つなぎ", "やり"): the i-row, less "い" (an adjective's end) and
// "に" (a particle).
bool verbStem(UChar32 c) {
  static constexpr std::u16string_view stems = u"きぎしじちぢひびぴみり";
  return c <= 0xFFFF && stems.find(char16_t(c)) != std::u16string_view::npos;
}
// The verbs that join a stem to make one ("直す", "込む", "出す" ...).
bool joiningVerb(UChar32 c) {
  static constexpr std::u16string_view verbs = u"直込出始終続替返合";
  return c <= 0xFFFF && verbs.find(char16_t(c)) != std::u16string_view::npos;
}
bool katakana(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(c, &status) == USCRIPT_KATAKANA;
}
// Whether the text before `end` ends in an acronym of two or more capital
// Latin letters standing alone ("QR", "USB").
bool acronymBefore(std::u16string_view text, size_t end) {
  size_t start = end;
  while (start > 0 && text[start - 1] >= u'A' && text[start - 1] <= u'Z') --start;
  return end - start >= 2 && (start == 0 || !u_isalnum(before(text, start)));
}
// A letter of a word written without spaces: kanji, katakana (with its
// long vowel mark), Latin letters and digits.
bool wordLetter(UChar32 c) { return !hiragana(c) && (u_isalnum(c) || c == 0x30FC); }
// Where a clause ends, a particle may start the next line.
bool clauseEnd(UChar32 c) {
  static constexpr std::u16string_view ends = u"、。，．,.!！?？…‥:：;；";
  return c <= 0xFFFF && ends.find(char16_t(c)) != std::u16string_view::npos;
}

size_t trimmedEnd(std::u16string_view text, size_t start, size_t end) {
  while (end > start && space(before(text, end))) end -= U16_IS_TRAIL(text[end - 1]) ? 2 : 1;
  return end;
}

struct Layout {
  std::u16string_view text;
  const TextLines::Measure& measure;
  Stops phrases;     // where a line may start, and the end
  Stops desktop;     // where the desktop's rules alone let one start, and the end
  Stops characters;  // between characters, and the end

  bool fits(size_t start, size_t end, double width) const {
    return measure(text.substr(start, trimmedEnd(text, start, end) - start)) <= width;
  }

  // The farthest stop after `start`, up to `limit`, whose line fits; 0 when
  // none does.
  size_t farthest(const Stops& stops, size_t start, size_t limit, double width) const {
    size_t found = 0;
    for (auto stop = std::upper_bound(stops.begin(), stops.end(), start); stop != stops.end() && *stop <= limit;
         ++stop) {
      if (!fits(start, *stop, width)) break;
      found = *stop;
    }
    return found;
  }

  std::vector<std::u16string> lines(double width) const {
    std::vector<std::u16string> made;
    for (size_t start = 0; start < text.size();) {
      size_t end = farthest(phrases, start, text.size(), width);
      if (end == 0) {
        // The next phrase alone is wider than a line: as much of it as fits,
        // where the desktop would break it, else between any characters; at
        // least one character.
        const size_t phraseEnd = *std::upper_bound(phrases.begin(), phrases.end(), start);
        end = farthest(desktop, start, phraseEnd, width);
        if (end == 0) end = farthest(characters, start, phraseEnd, width);
        if (end == 0) end = *std::upper_bound(characters.begin(), characters.end(), start);
      }
      made.emplace_back(text.substr(start, end - start));
      start = end;
    }
    return made;
  }
};

// The stretches of a paragraph between quotation brackets (「新しい機器を
// つなぐ…」): a name, a button's or a menu item's title quoted whole, read
// as one phrase. An opening bracket never closed quotes nothing.
std::vector<std::pair<size_t, size_t>> quoted(std::u16string_view text) {
  static constexpr std::u16string_view opening = u"「『“", closing = u"」』”";
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t open = 0; open < text.size(); ++open) {
    const size_t kind = opening.find(text[open]);
    if (kind == std::u16string_view::npos) continue;
    const size_t close = text.find(closing[kind], open + 1);
    if (close == std::u16string_view::npos) continue;
    spans.emplace_back(open, close);
    open = close;
  }
  return spans;
}

}  // namespace

std::vector<size_t> TextLines::breaks(std::u16string_view paragraph) {
  Stops kept;
  const auto quotes = quoted(paragraph);
  for (const size_t offset : icuBreaks(paragraph, true)) {
    // A quoted name stays whole where it fits a line.
    if (std::any_of(quotes.begin(), quotes.end(),
                    [offset](const auto& span) { return offset > span.first && offset <= span.second; }))
      continue;
    size_t word = trimmedEnd(paragraph, 0, offset);
    if (word == 0) continue;
    const bool spaced = word != offset;
    const UChar32 last = before(paragraph, word);
    const UChar32 next = at(paragraph, offset);
    // A particle or an ending starts no line, unless a clause ended.
    if (hiragana(next) && !clauseEnd(last)) continue;
    // A verb's kana between two kanji stays with them ("貼り付け", "取り出す"),
    // where a particle ("の", "に") would part two words.
    if (!spaced && hiragana(last) && kanji(next) && word >= 2 && kanji(before(paragraph, word - 1)) && !particle(last))
      continue;
    // A stem in kana keeps the verb joined to it ("つなぎ直します").
    if (!spaced && verbStem(last) && joiningVerb(next)) continue;
    // An acronym keeps the word it is part of ("QR コード").
    if (spaced && katakana(next) && acronymBefore(paragraph, word)) continue;
    // A number keeps what counts it ("3 件", "7 日").
    if (u_isdigit(last) && kanaOrKanji(next)) continue;
    // A word written without spaces stays whole.
    if (!spaced && wordLetter(last) && wordLetter(next)) continue;
    kept.push_back(offset);
  }
  return kept;
}

std::vector<std::u16string> TextLines::lines(std::u16string_view paragraph, double width, const Measure& measure) {
  if (paragraph.empty()) return {std::u16string()};
  Layout layout{paragraph, measure, breaks(paragraph), icuBreaks(paragraph, true), characterStops(paragraph)};
  for (Stops* stops : {&layout.phrases, &layout.desktop, &layout.characters}) stops->push_back(paragraph.size());
  std::vector<std::u16string> made;
  LoneLastLine::width(width, [&](double lineWidth) {
    made = layout.lines(lineWidth);
    std::vector<int> lengths;
    for (const auto& line : made) lengths.push_back(int(trimmedEnd(line, 0, line.size())));
    return lengths;
  });
  return made;
}

std::vector<std::u16string> TextLines::block(std::u16string_view text, double width, const Measure& measure) {
  std::vector<std::u16string> made;
  for (size_t start = 0;;) {
    const size_t end = std::min(text.find(u'\n', start), text.size());
    for (auto& line : lines(text.substr(start, end - start), width, measure)) made.push_back(std::move(line));
    if (end == text.size()) return made;
    start = end + 1;
  }
}

std::vector<std::u16string> TextLines::withName(std::u16string_view words, std::u16string_view name, double width,
                                                const Measure& measure) {
  if (name.empty()) return block(words, width, measure);
  if (words.empty()) return {middleCut(name, width, measure)};
  auto made = block(words, width, measure);
  std::u16string& last = made.back();
  if (measure(std::u16string(last) + std::u16string(name)) <= width) {
    last += name;
  } else {
    made.push_back(middleCut(name, width, measure));
  }
  return made;
}

std::u16string TextLines::middleCut(std::u16string_view name, double width, const Measure& measure) {
  if (measure(name) <= width) return std::u16string(name);
  // Offsets of every character's start, and the end.
  Stops starts{0};
  for (const size_t stop : characterStops(name)) starts.push_back(stop);
  starts.push_back(name.size());
  const int count = int(starts.size()) - 1;
  // The extension, from the last dot: a short one stays whole.
  int extension = 0;
  if (const size_t dot = name.rfind(u'.'); dot != std::u16string_view::npos && dot > 0) {
    const int from = int(std::lower_bound(starts.begin(), starts.end(), dot) - starts.begin());
    if (count - from <= 8) extension = count - from;
  }
  const std::u16string ellipsis = u"…";
  for (int kept = count - 1; kept > 0; --kept) {
    int tail = kept / 2;
    if (extension > tail && kept > extension) tail = extension;
    const int head = kept - tail;
    std::u16string cut(name.substr(0, starts[head]));
    cut += ellipsis;
    cut += name.substr(starts[count - tail]);
    if (measure(cut) <= width) return cut;
  }
  return ellipsis;
}

}  // namespace tavrin
