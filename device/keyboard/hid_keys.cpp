#include "device/keyboard/hid_keys.h"

#include <initializer_list>

namespace tavrin::HIDKeys {
namespace {

void addRun(std::map<int, uint16_t>& table, int firstUsage, std::initializer_list<uint16_t> codes) {
  int usage = firstUsage;
  for (const uint16_t code : codes) table.emplace(usage++, code);
}

std::map<int, uint16_t> makeTable() {
  std::map<int, uint16_t> table;
  // a … z
  addRun(table, 4, {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6});
  // 1 … 9, 0
  addRun(table, 30, {18, 19, 20, 21, 23, 22, 26, 28, 25, 29});
  // F1 … F12
  addRun(table, 58, {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111});
  // Return, Escape, Backspace, Tab, Space, - = [ ] \ non-US # ; ' ` , . / and Caps Lock.
  addRun(table, 40, {36, 53, 51, 48, 49, 27, 24, 33, 30, 42, 42, 41, 39, 50, 43, 47, 44, 57});
  // Insert, Home, Page Up, Delete Forward, End, Page Down, → ← ↓ ↑.
  addRun(table, 73, {114, 115, 116, 117, 119, 121, 124, 123, 125, 126});
  table.emplace(88, 76);    // keypad Enter
  table.emplace(100, 10);   // non-US backslash
  table.emplace(135, 94);   // International1: the JIS ろ key
  table.emplace(137, 93);   // International3: the JIS ¥ key
  table.emplace(144, 104);  // LANG1: かな
  table.emplace(145, 102);  // LANG2: 英数
  // Left Control, Shift, Alt, GUI; then the right ones.
  addRun(table, 224, {59, 56, 58, 55, 62, 60, 61, 54});
  return table;
}

}  // namespace

const std::map<int, uint16_t>& table() {
  static const std::map<int, uint16_t> instance = makeTable();
  return instance;
}

std::optional<uint16_t> macKeyCode(int usage) {
  const auto& keys = table();
  const auto found = keys.find(usage);
  if (found == keys.end()) return std::nullopt;
  return found->second;
}

}  // namespace tavrin::HIDKeys
