#include "device/keyboard/mode_rows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/localized.h"

namespace tavrin::KeyboardLayouts {
namespace {

KeyAction plainCode(uint16_t keyCode) { return KeyAction::Code{keyCode, false}; }
KeyAction repeating(uint16_t keyCode) { return KeyAction::Code{keyCode, true}; }
KeyAction modifierCode(ModifierKey key, uint16_t keyCode) { return KeyAction::Modifier{key, keyCode}; }
KeyAction character(std::string_view text) { return KeyAction::Character{std::string(text)}; }

KeyDef spacer(double width) { return KeyDef("", width, KeyAction::Spacer{}); }

// Keys that type their own labels, each `width` wide.
KeyRow characters(std::initializer_list<std::string_view> labels, double width = 1) {
  KeyRow row;
  row.reserve(labels.size());
  for (const auto label : labels) row.emplace_back(std::string(label), width, character(label));
  return row;
}

// Small letters with their codes; held, they repeat.
KeyRow letters(std::string_view small, std::initializer_list<uint16_t> codes) {
  KeyRow row;
  auto keyCode = codes.begin();
  for (const char letter : small) row.emplace_back(std::string(1, letter), 1, repeating(*keyCode++));
  return row;
}

const KeyRow& lower1() {
  static const KeyRow row = letters("qwertyuiop", {12, 13, 14, 15, 17, 16, 32, 34, 31, 35});
  return row;
}
const KeyRow& lower2() {
  static const KeyRow row = letters("asdfghjkl", {0, 1, 2, 3, 5, 4, 38, 40, 37});
  return row;
}
const KeyRow& lower3() {
  static const KeyRow row = letters("zxcvbnm", {6, 7, 8, 9, 11, 45, 46});
  return row;
}

// The keys with their `down` labels paired in order, up to the shorter list.
KeyRow pulls(KeyRow keys, std::initializer_list<std::string_view> labels) {
  auto label = labels.begin();
  for (auto key = keys.begin(); key != keys.end() && label != labels.end(); ++key, ++label) {
    key->down = std::string(*label);
  }
  return keys;
}

KeyDef backspace() { return KeyDef("⌫", 1.5, repeating(51)); }

std::vector<KeyRow> codeRows() {
  KeyRow home{spacer(0.5)};
  const KeyRow pulledHome = pulls(lower2(), {"@", "#", "$", "&", "*", "(", ")", "'", "\""});
  home.insert(home.end(), pulledHome.begin(), pulledHome.end());
  home.push_back(spacer(0.5));
  KeyRow lowest{KeyDef("⇧", 1.5, modifierCode(ModifierKey::shift, 56))};
  const KeyRow pulledLowest = pulls(lower3(), {"%", "-", "+", "=", "/", ";", ":"});
  lowest.insert(lowest.end(), pulledLowest.begin(), pulledLowest.end());
  lowest.push_back(backspace());
  return {pulls(lower1(), {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}), std::move(home), std::move(lowest)};
}

std::vector<KeyRow> codeNumbersRows() {
  KeyRow third{KeyDef("#+=", 1.5, KeyAction::Page{KeyPage::codeMore}), KeyDef("esc", 1, plainCode(53)),
               KeyDef("tab", 1, plainCode(48)), KeyDef("⌃", 1, modifierCode(ModifierKey::control, 59)),
               KeyDef("⌥", 1, modifierCode(ModifierKey::option, 58))};
  const KeyRow punctuation = characters({".", ",", "?"});
  third.insert(third.end(), punctuation.begin(), punctuation.end());
  third.push_back(backspace());
  return {characters({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}),
          characters({"-", "/", ":", ";", "(", ")", "$", "&", "@", "\""}), std::move(third)};
}

std::vector<KeyRow> codeMoreRows() {
  KeyRow third{KeyDef("123", 1.5, KeyAction::Page{KeyPage::codeNumbers}),
               KeyDef("home", 1, plainCode(115)),
               KeyDef("end", 1, plainCode(119)),
               KeyDef("pgup", 1, repeating(116)),
               KeyDef("pgdn", 1, repeating(121)),
               KeyDef("⌦", 1, repeating(117))};
  const KeyRow punctuation = characters({".", ","});
  third.insert(third.end(), punctuation.begin(), punctuation.end());
  third.push_back(backspace());
  return {characters({"[", "]", "{", "}", "#", "%", "^", "*", "+", "="}),
          characters({"_", "\\", "|", "~", "<", ">", "!", "'", "`"}, 10.0 / 9.0), std::move(third)};
}

KeyRow largeBottom(KeyPage page, bool devRow) {
  KeyRow row{page == KeyPage::code ? KeyDef("fn", 1.1, KeyAction::Page{KeyPage::codeNumbers})
                                   : KeyDef("abc", 1.1, KeyAction::Page{KeyPage::code}),
             KeyDef("あ/A", 1.1, KeyAction::InputSource{}), KeyDef("⌘", 1.1, modifierCode(ModifierKey::command, 55))};
  if (devRow) {
    row.emplace_back("空白", 5.3, repeating(49));
    row.emplace_back("改行", 1.4, repeating(36));
  } else {
    row.emplace_back("", 3.5, repeating(49));
    row.push_back(arrowKey(1.8));
    row.emplace_back("⏎", 1.4, repeating(36));
  }
  return row;
}

const std::vector<KeyRow>& baseRows(KeyPage page) {
  static const std::vector<KeyRow> code = codeRows();
  static const std::vector<KeyRow> numbers = codeNumbersRows();
  static const std::vector<KeyRow> more = codeMoreRows();
  switch (page) {
    case KeyPage::code:
      return code;
    case KeyPage::codeNumbers:
      return numbers;
    case KeyPage::codeMore:
      return more;
  }
  return code;
}

KeyDef shortcutKey(const ShortcutButton& button, int index) {
  KeyDef key(button.title, 1, KeyAction::Shortcut{index});
  key.shifted = button.hint();
  return key;
}

}  // namespace

std::vector<PlacedKey> placeRows(const std::vector<KeyRow>& rows, double maxRowHeight, Size size) {
  std::vector<PlacedKey> placed;
  if (rows.empty()) return placed;
  const auto n = static_cast<double>(rows.size());
  const double h = std::min(std::max((size.height - 2 * padding - gap * (n - 1)) / n, 0.0), maxRowHeight);
  size_t count = 0;
  for (const auto& row : rows) count += row.size();
  placed.reserve(count);
  double y = padding;
  for (const auto& row : rows) {
    double units = 0;
    for (const auto& key : row) units += key.width;
    const double room = size.width - 2 * padding - gap * (static_cast<double>(row.size()) - 1);
    const double unit = units > 0 ? room / units : 0;
    double x = padding;
    for (const auto& key : row) {
      const double width = unit * key.width;
      placed.push_back(PlacedKey{key, Rect{x, y, width, h}});
      x += width + gap;
    }
    y += h + gap;
  }
  return placed;
}

namespace {

std::vector<KeyRow> buildLargeRows(KeyPage page, bool withDevRow) {
  const auto& base = baseRows(page);
  std::vector<KeyRow> rows;
  rows.reserve(base.size() + 2);
  if (withDevRow) rows.push_back(devRow());
  rows.insert(rows.end(), base.begin(), base.end());
  rows.push_back(largeBottom(page, withDevRow));
  return rows;
}

}  // namespace

const std::vector<KeyRow>& largeRows(KeyPage page, bool withDevRow) {
  static const std::array<std::vector<KeyRow>, 6> all{
      buildLargeRows(KeyPage::code, false),        buildLargeRows(KeyPage::code, true),
      buildLargeRows(KeyPage::codeNumbers, false), buildLargeRows(KeyPage::codeNumbers, true),
      buildLargeRows(KeyPage::codeMore, false),    buildLargeRows(KeyPage::codeMore, true)};
  return all[static_cast<size_t>(page) * 2 + (withDevRow ? 1 : 0)];
}

const KeyRow& devRow() {
  static const KeyRow row{KeyDef("esc", 1, plainCode(53)),
                          KeyDef("tab", 1, plainCode(48)),
                          KeyDef("⌃C", 1, KeyAction::Combo{8, Modifiers::control}),
                          KeyDef("⌃", 1, modifierCode(ModifierKey::control, 59)),
                          KeyDef("~", 1, character("~")),
                          KeyDef("\\", 1, character("\\")),
                          arrowKey(2.4),
                          KeyDef("⇧改行", 1.6, KeyAction::Combo{36, Modifiers::shift})};
  return row;
}

const KeyRow& padModsRow() {
  static const KeyRow row{
      KeyDef("⌘", 1, modifierCode(ModifierKey::command, 55)), KeyDef("⇧", 1, modifierCode(ModifierKey::shift, 56)),
      KeyDef("⌥", 1, modifierCode(ModifierKey::option, 58)), KeyDef("⌃", 1, modifierCode(ModifierKey::control, 59))};
  return row;
}

const KeyRow& stripRow() {
  static const KeyRow row{KeyDef("⌘", 1, modifierCode(ModifierKey::command, 55)),
                          KeyDef("⌥", 1, modifierCode(ModifierKey::option, 58)),
                          KeyDef("⌃", 1, modifierCode(ModifierKey::control, 59)),
                          KeyDef("⇧", 1, modifierCode(ModifierKey::shift, 56)),
                          KeyDef("esc", 1, plainCode(53)),
                          KeyDef("tab", 1, plainCode(48)),
                          KeyDef("あ", 1, KeyAction::PhoneKeyboard{})};
  return row;
}

KeyDef arrowKey(double width) { return KeyDef("矢印", width, KeyAction::ArrowFlick{}); }

std::vector<KeyRow> shortcutRows(const std::vector<ShortcutButton>& buttons, int columns, int limit) {
  if (columns < 1) return {};
  const size_t m = std::min({static_cast<size_t>(std::max(limit, 0)), ShortcutButton::maxCount, buttons.size()});
  KeyRow keys;
  keys.reserve(m + 1);
  for (size_t i = 0; i < m; ++i) keys.push_back(shortcutKey(buttons[i], static_cast<int>(i)));
  if (keys.size() < std::min(static_cast<size_t>(std::max(limit, 0)), ShortcutButton::maxCount)) {
    keys.emplace_back("＋", localized("追加"), 1, KeyAction::AddShortcut{});
  }
  std::vector<KeyRow> rows;
  const auto perRow = static_cast<size_t>(columns);
  for (size_t start = 0; start < keys.size(); start += perRow) {
    const size_t end = std::min(start + perRow, keys.size());
    rows.emplace_back(keys.begin() + static_cast<std::ptrdiff_t>(start),
                      keys.begin() + static_cast<std::ptrdiff_t>(end));
  }
  if (rows.size() > 1) {
    while (rows.back().size() < perRow) rows.back().push_back(spacer(1));
  }
  return rows;
}

const std::vector<KeyRow>& shortcutRows() {
  static const std::vector<KeyRow> rows = shortcutRows(ShortcutButton::defaults(), 4, 16);
  return rows;
}

}  // namespace tavrin::KeyboardLayouts
