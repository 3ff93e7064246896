#pragma once

// How a text laid out in lines reads: what is wrong with the breaks, or
// nothing. For the tests of the windows that lay texts out by hand.

#include <QString>
#include <QStringList>
#include <string>

namespace qel::app::testing {

inline bool isHiragana(QChar c) { return c.unicode() >= 0x3041 && c.unicode() <= 0x309F; }
inline bool isKanaOrKanji(QChar c) {
  return (c.unicode() >= 0x3041 && c.unicode() <= 0x30FF) || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
}

// A line that starts with hiragana (a particle, an ending) where the line
// before ended no clause; a line that starts with what counts the number
// the line before ended with; a piece of `whole` that no line holds.
inline std::string brokenBadly(const QStringList& lines, const QStringList& whole = {}) {
  const QString shown = lines.join(" / ");
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString before = lines[i - 1].trimmed();
    const QString line = lines[i].trimmed();
    if (before.isEmpty() || line.isEmpty()) continue;
    if (isHiragana(line.front()) && !QString("、。").contains(before.back()))
      return "a line starts with a particle: " + shown.toStdString();
    if (before.back().isDigit() && isKanaOrKanji(line.front()))
      return "a counter is parted from its number: " + shown.toStdString();
  }
  for (const auto& piece : whole) {
    bool found = false;
    for (const auto& line : lines) found = found || line.contains(piece);
    if (!found) return "\"" + piece.toStdString() + "\" is not whole: " + shown.toStdString();
  }
  return {};
}

}  // namespace qel::app::testing
