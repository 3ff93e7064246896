#include "device/keyboard/keyboard_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace tavrin::KeyboardLayouts {
namespace {

KeyAction code(uint16_t keyCode) { return KeyAction::Code{keyCode, true}; }
KeyAction codeOnce(uint16_t keyCode) { return KeyAction::Code{keyCode, false}; }
KeyAction modifier(ModifierKey key, uint16_t keyCode) { return KeyAction::Modifier{key, keyCode}; }

// A key with a shifted text.
KeyDef pair(std::string label, std::string shifted, uint16_t keyCode, double width = 1) {
  return KeyDef(std::move(label), std::move(shifted), width, code(keyCode));
}

void append(KeyRow& row, std::initializer_list<KeyDef> keys) { row.insert(row.end(), keys); }

// Letters with their codes, in the order given.
void appendLetters(KeyRow& row, std::string_view letters, std::initializer_list<uint16_t> codes) {
  auto keyCode = codes.begin();
  for (const char letter : letters) row.emplace_back(std::string(1, letter), 1, code(*keyCode++));
}

// The digits 1 … 9, 0 with their shifted texts (an empty text: none).
void appendDigits(KeyRow& row, std::initializer_list<std::string_view> shifted) {
  static constexpr std::string_view digits = "1234567890";
  static constexpr uint16_t codes[] = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
  auto text = shifted.begin();
  for (size_t i = 0; i < digits.size(); ++i, ++text) {
    std::optional<std::string> shiftedText;
    if (!text->empty()) shiftedText = std::string(*text);
    row.emplace_back(std::string(1, digits[i]), std::move(shiftedText), 1, code(codes[i]));
  }
}

void appendQRow(KeyRow& row) { appendLetters(row, "QWERTYUIOP", {12, 13, 14, 15, 17, 16, 32, 34, 31, 35}); }
void appendHomeRow(KeyRow& row) { appendLetters(row, "ASDFGHJKL", {0, 1, 2, 3, 5, 4, 38, 40, 37}); }
void appendLowerRow(KeyRow& row) { appendLetters(row, "ZXCVBNM", {6, 7, 8, 9, 11, 45, 46}); }

KeyRow functionRow() {
  KeyRow row{KeyDef("esc", 1.5, codeOnce(53))};
  static constexpr uint16_t codes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
  for (int i = 0; i < 12; ++i) row.emplace_back("F" + std::to_string(i + 1), 1, codeOnce(codes[i]));
  row.emplace_back("\u2699\uFE0E", 1, KeyAction::Settings{});
  return row;
}

// Stands for the arrow cluster; never placed itself.
KeyDef arrowsKey() { return KeyDef("arrows", 3, codeOnce(0)); }

std::vector<KeyRow> usRows() {
  std::vector<KeyRow> rows(6);
  rows[0] = functionRow();

  append(rows[1], {pair("`", "~", 50)});
  appendDigits(rows[1], {"!", "@", "#", "$", "%", "^", "&", "*", "(", ")"});
  append(rows[1], {pair("-", "_", 27), pair("=", "+", 24), KeyDef("delete", 1.5, code(51))});

  append(rows[2], {KeyDef("tab", 1.5, code(48))});
  appendQRow(rows[2]);
  append(rows[2], {pair("[", "{", 33), pair("]", "}", 30), pair("\\", "|", 42)});

  append(rows[3], {KeyDef("caps", 1.75, KeyAction::CapsLock{})});
  appendHomeRow(rows[3]);
  append(rows[3], {pair(";", ":", 41), pair("'", "\"", 39), KeyDef("return", 1.75, code(36))});

  append(rows[4], {KeyDef("shift", 2.25, modifier(ModifierKey::shift, 56))});
  appendLowerRow(rows[4]);
  append(rows[4], {pair(",", "<", 43), pair(".", ">", 47), pair("/", "?", 44),
                   KeyDef("shift", 2.25, modifier(ModifierKey::shift, 60))});

  append(rows[5],
         {KeyDef("🌐", 1, KeyAction::PhoneKeyboard{}), KeyDef("control", 1, modifier(ModifierKey::control, 59)),
          KeyDef("option", 1, modifier(ModifierKey::option, 58)), KeyDef("⌘", 1.25, modifier(ModifierKey::command, 55)),
          KeyDef("", 5, code(49)), KeyDef("⌘", 1.25, modifier(ModifierKey::command, 54)),
          KeyDef("option", 1, modifier(ModifierKey::option, 61)), arrowsKey()});
  return rows;
}

std::vector<KeyRow> jisRows() {
  std::vector<KeyRow> rows(6);
  rows[0] = functionRow();

  appendDigits(rows[1], {"!", "\"", "#", "$", "%", "&", "'", "(", ")", ""});
  append(rows[1], {pair("-", "=", 27), pair("^", "~", 24), pair("¥", "|", 93), KeyDef("delete", 1.5, code(51))});

  append(rows[2], {KeyDef("tab", 1.5, code(48))});
  appendQRow(rows[2]);
  append(rows[2], {pair("@", "`", 33), pair("[", "{", 30), KeyDef("⏎", 1, code(36))});

  // The return key spans two rows: "⏎" above, an unlabelled narrow part here.
  append(rows[3], {KeyDef("control", 1.75, modifier(ModifierKey::control, 59))});
  appendHomeRow(rows[3]);
  append(rows[3], {pair(";", "+", 41), pair(":", "*", 39), pair("]", "}", 42), KeyDef("", 0.75, code(36))});

  append(rows[4], {KeyDef("shift", 2.25, modifier(ModifierKey::shift, 56))});
  appendLowerRow(rows[4]);
  append(rows[4], {pair(",", "<", 43), pair(".", ">", 47), pair("/", "?", 44), KeyDef("_", 1, code(94)),
                   KeyDef("shift", 1.25, modifier(ModifierKey::shift, 60))});

  append(rows[5], {KeyDef("caps", 1, KeyAction::CapsLock{}), KeyDef("option", 1, modifier(ModifierKey::option, 58)),
                   KeyDef("⌘", 1.25, modifier(ModifierKey::command, 55)), KeyDef("英数", 1, codeOnce(102)),
                   KeyDef("", 4, code(49)), KeyDef("かな", 1, codeOnce(104)),
                   KeyDef("⌘", 1.25, modifier(ModifierKey::command, 54)), KeyDef("🌐", 1, KeyAction::PhoneKeyboard{}),
                   arrowsKey()});
  return rows;
}

bool isArrows(const KeyDef& key) { return key.label == "arrows"; }

// How many key units a key takes when every key of the halves is even: the
// space bar and the arrow cluster keep their widths, every other key is one.
double evenUnits(const KeyDef& key) { return key.action.isSpace() || isArrows(key) ? key.width : 1; }

// A key with its x and width on the panel.
struct Span {
  const KeyDef* key;
  double x;
  double width;
};

double totalWidth(const KeyRow& keys) {
  double sum = 0;
  for (const auto& key : keys) sum += key.width;
  return sum;
}

// Keys in [from, to) from `a` to `b`, sharing the room by their widths.
void fit(const KeyDef* first, const KeyDef* last, double a, double b, std::vector<Span>& out) {
  const auto count = static_cast<double>(last - first);
  double units = 0;
  for (const KeyDef* key = first; key != last; ++key) units += key->width;
  const double unit = units > 0 ? (b - a - gap * (count - 1)) / units : 0;
  double x = a;
  for (const KeyDef* key = first; key != last; ++key) {
    const double width = unit * key->width;
    out.push_back(Span{key, x, width});
    x += width + gap;
  }
}

// One row across the whole width, folded at `splitX` when given.
void spans(const KeyRow& row, double width, std::optional<double> splitX, std::vector<Span>& out) {
  const size_t n = row.size();
  if (n == 0) return;
  const size_t start = out.size();
  const double unit = (width - 2 * padding - gap * double(n - 1)) / rowUnits;
  double x = padding;
  for (const auto& key : row) {
    const double keyWidth = unit * key.width;
    out.push_back(Span{&key, x, keyWidth});
    x += keyWidth + gap;
  }
  if (!splitX || n == 1) return;
  const double split = *splitX;
  for (size_t i = start; i < out.size(); ++i) {
    const Span& span = out[i];
    if (span.key->width >= 4 && span.x < split && split < span.x + span.width) return;
  }
  // Fold in the gap whose middle lies nearest the line.
  size_t fold = 1;
  if (n > 2) {
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 1; i < n; ++i) {
      const double distance = std::abs(out[start + i].x - gap / 2 - split);
      if (distance < best) {
        best = distance;
        fold = i;
      }
    }
  }
  out.resize(start);
  fit(row.data(), row.data() + fold, padding, split - padding, out);
  fit(row.data() + fold, row.data() + n, split + padding, width - padding, out);
}

// The unit that lets every half row of one side fit its area.
double halfUnit(double area, const std::vector<HalfRow>& rows, KeyRow HalfRow::*side) {
  double unit = std::numeric_limits<double>::infinity();
  bool any = false;
  for (const auto& row : rows) {
    const KeyRow& keys = row.*side;
    if (keys.empty()) continue;
    any = true;
    unit = std::min(unit, (area - gap * double(keys.size() - 1)) / totalWidth(keys));
  }
  return any ? std::max(unit, 0.0) : 0;
}

// The key of a half that takes the half's slack: its first space bar, or else
// its outermost widest key.
size_t stretchIndex(const KeyRow& keys, bool leftHalf) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].action.isSpace()) return i;
  }
  size_t best = 0;
  for (size_t i = 1; i < keys.size(); ++i) {
    if (leftHalf ? keys[i].width > keys[best].width : keys[i].width >= keys[best].width) best = i;
  }
  return best;
}

void halfSpans(const KeyRow& keys, double unit, double area, double from, bool leftHalf, std::vector<Span>& out) {
  if (keys.empty()) return;
  const size_t start = out.size();
  double used = gap * double(keys.size() - 1);
  for (const auto& key : keys) {
    out.push_back(Span{&key, 0, unit * key.width});
    used += unit * key.width;
  }
  const double slack = area - used;
  if (slack >= 0) out[start + stretchIndex(keys, leftHalf)].width += slack;
  double x = from;
  for (size_t i = start; i < out.size(); ++i) {
    out[i].x = x;
    x += out[i].width + gap;
  }
}

// Keys of even units laid out from x = `from`.
double evenWidth(const KeyRow& keys, double key) {
  if (keys.empty()) return 0;
  double width = gap * double(keys.size() - 1);
  for (const auto& def : keys) width += evenUnits(def) * key;
  return width;
}

void evenSpans(const KeyRow& keys, double key, double from, std::vector<Span>& out) {
  double x = from;
  for (const auto& def : keys) {
    const double width = evenUnits(def) * key;
    out.push_back(Span{&def, x, width});
    x += width + gap;
  }
}

const KeyRow& arrowKeys() {
  static const KeyRow keys{KeyDef("◀", 1, code(123)), KeyDef("▲", 1, code(126)), KeyDef("▼", 1, code(125)),
                           KeyDef("▶", 1, code(124))};
  return keys;
}

void placeArrows(const Span& span, double y, double h, std::vector<PlacedKey>& out) {
  appendArrows(Rect{span.x, y, span.width, h}, out);
}

}  // namespace

// The upper corners stay empty. An area too small for the 1-point gaps gives
// keys of no width or height, like every other key of such a panel, rather
// than negative ones.
void appendArrows(Rect area, std::vector<PlacedKey>& out) {
  const double aw = std::max((area.width - 2) / 3, 0.0);
  const double ah = std::max((area.height - 1) / 2, 0.0);
  const double yLow = area.y + ah + 1;
  const KeyRow& keys = arrowKeys();
  out.push_back(PlacedKey{keys[0], Rect{area.x, yLow, aw, ah}});
  out.push_back(PlacedKey{keys[1], Rect{area.x + aw + 1, area.y, aw, ah}});
  out.push_back(PlacedKey{keys[2], Rect{area.x + aw + 1, yLow, aw, ah}});
  out.push_back(PlacedKey{keys[3], Rect{area.x + 2 * (aw + 1), yLow, aw, ah}});
}

const std::vector<KeyRow>& rows(KeyboardLayoutKind kind) {
  static const std::vector<KeyRow> us = usRows();
  static const std::vector<KeyRow> jis = jisRows();
  return kind == KeyboardLayoutKind::jis ? jis : us;
}

std::vector<HalfRow> halves(const std::vector<KeyRow>& rows) {
  static constexpr std::string_view rightStarts[] = {"F7", "7", "Y", "H", "N"};
  std::vector<HalfRow> result;
  result.reserve(rows.size());
  for (const auto& row : rows) {
    const auto startsRight = std::find_if(row.begin(), row.end(), [](const KeyDef& key) {
      return std::find(std::begin(rightStarts), std::end(rightStarts), key.label) != std::end(rightStarts);
    });
    if (startsRight != row.end()) {
      result.push_back(HalfRow{KeyRow(row.begin(), startsRight), KeyRow(startsRight, row.end())});
      continue;
    }
    const auto space = std::find_if(row.begin(), row.end(), [](const KeyDef& key) { return key.action.isSpace(); });
    if (space != row.end()) {
      const KeyDef half(space->label, space->width / 2, space->action);
      HalfRow cut{KeyRow(row.begin(), space), KeyRow{half}};
      cut.left.push_back(half);
      cut.right.insert(cut.right.end(), space + 1, row.end());
      result.push_back(std::move(cut));
      continue;
    }
    const auto middle = row.begin() + static_cast<std::ptrdiff_t>(row.size() / 2);
    result.push_back(HalfRow{KeyRow(row.begin(), middle), KeyRow(middle, row.end())});
  }
  return result;
}

std::vector<PlacedKey> place(KeyboardLayoutKind kind, Size size, std::optional<double> rowLimit,
                             std::optional<double> splitX, std::optional<double> halvesGap,
                             std::optional<double> evenKey) {
  const std::vector<KeyRow>& keyRows = rows(kind);
  const size_t n = keyRows.size();

  // Spans point into the rows, or into the halves kept here while placing.
  std::vector<HalfRow> halfRows;
  std::vector<std::vector<Span>> rowSpans(n);
  if (!splitX || !halvesGap) {
    for (size_t i = 0; i < n; ++i) spans(keyRows[i], size.width, splitX, rowSpans[i]);
  } else {
    halfRows = halves(keyRows);
    const double leftEnd = *splitX - *halvesGap / 2;
    const double rightStart = *splitX + *halvesGap / 2;
    if (evenKey) {
      for (size_t i = 0; i < n; ++i) {
        evenSpans(halfRows[i].left, *evenKey, padding, rowSpans[i]);
        const double rightWidth = evenWidth(halfRows[i].right, *evenKey);
        evenSpans(halfRows[i].right, *evenKey, size.width - padding - rightWidth, rowSpans[i]);
      }
    } else {
      const double leftArea = leftEnd - padding;
      const double rightArea = size.width - padding - rightStart;
      const double leftUnit = halfUnit(leftArea, halfRows, &HalfRow::left);
      const double rightUnit = halfUnit(rightArea, halfRows, &HalfRow::right);
      for (size_t i = 0; i < n; ++i) {
        halfSpans(halfRows[i].left, leftUnit, leftArea, padding, true, rowSpans[i]);
        halfSpans(halfRows[i].right, rightUnit, rightArea, rightStart, false, rowSpans[i]);
      }
    }
  }

  const double limit = rowLimit ? *rowLimit : rowHeightCap(size.width);
  const double rowsHigh = double(n - 1) + functionRowRatio;
  const double rowHigh = std::min(std::max((size.height - 2 * padding - gap * double(n - 1)) / rowsHigh, 0.0), limit);

  std::vector<PlacedKey> placed;
  placed.reserve(80);
  double y = padding;
  for (size_t i = 0; i < n; ++i) {
    const double h = i == 0 ? rowHigh * functionRowRatio : rowHigh;
    for (const Span& span : rowSpans[i]) {
      if (isArrows(*span.key)) {
        placeArrows(span, y, h, placed);
      } else {
        placed.push_back(PlacedKey{*span.key, Rect{span.x, y, span.width, h}});
      }
    }
    y += h + gap;
  }
  return placed;
}

HalfWidths evenHalfWidths(KeyboardLayoutKind kind, double key) {
  // Each half's even width is units × key + its gaps; the units and gaps are
  // counted once, as the tablet layouts ask for many key sizes while they search.
  struct Even {
    double units = 0;
    double gaps = 0;
  };
  struct EvenRow {
    Even left;
    Even right;
  };
  static const auto count = [](KeyboardLayoutKind of) {
    const auto even = [](const KeyRow& keys) {
      Even result;
      for (const auto& def : keys) result.units += evenUnits(def);
      if (!keys.empty()) result.gaps = gap * double(keys.size() - 1);
      return result;
    };
    std::vector<EvenRow> counted;
    for (const auto& row : halves(rows(of))) counted.push_back({even(row.left), even(row.right)});
    return counted;
  };
  static const std::vector<EvenRow> us = count(KeyboardLayoutKind::us);
  static const std::vector<EvenRow> jis = count(KeyboardLayoutKind::jis);
  HalfWidths widest;
  for (const auto& row : kind == KeyboardLayoutKind::jis ? jis : us) {
    widest.left = std::max(widest.left, row.left.units * key + row.left.gaps);
    widest.right = std::max(widest.right, row.right.units * key + row.right.gaps);
  }
  return widest;
}

namespace {

// The whole key height the widest row (14 keys, 13 gaps) leaves at this width.
double widestRowUnit(double width) { return (width - 2 * padding - 13 * gap) / rowUnits; }

}  // namespace

double rowHeightCap(double width) {
  return std::min(std::max(std::floor(widestRowUnit(width)), maxRowHeight), roomyMaxRowHeight);
}

double fullHeight(double width) {
  const double cap = std::floor(widestRowUnit(width));
  if (cap >= maxRowHeight) return height(std::min(cap, roomyMaxRowHeight));
  return fullHeight();
}

double rowHeight(double width, double splitGap) {
  const double unit = (width - 2 * padding - 13 * gap - splitGap) / rowUnits;
  return unit >= 0 ? std::floor(std::min(unit, wideMaxRowHeight)) : 0;
}

double height(double rowHeight) { return rowHeight * (5 + functionRowRatio) + 2 * padding + 5 * gap; }

}  // namespace tavrin::KeyboardLayouts
