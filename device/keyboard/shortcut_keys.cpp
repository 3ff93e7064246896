#include "device/keyboard/shortcut_keys.h"

#include <algorithm>

namespace tavrin {
namespace {

std::vector<ShortcutKeys::Key> buildAll() {
  std::vector<ShortcutKeys::Key> keys;
  static constexpr std::array<uint16_t, 26> letterCodes{0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                                        45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
  static constexpr std::array<uint16_t, 10> digitCodes{29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
  static constexpr std::array<uint16_t, 12> functionCodes{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
  struct Named {
    const char* label;
    uint16_t code;
  };
  static constexpr std::array<Named, 25> named{{
      {"Space", 49}, {"Return", 36}, {"Tab", 48}, {"esc", 53},   {"Delete", 51}, {"⌦", 117},       {"←", 123},
      {"→", 124},    {"↓", 125},     {"↑", 126},  {"Home", 115}, {"End", 119},   {"Page Up", 116}, {"Page Down", 121},
      {"-", 27},     {"=", 24},      {"[", 33},   {"]", 30},     {"\\", 42},     {";", 41},        {"'", 39},
      {",", 43},     {".", 47},      {"/", 44},   {"`", 50},
  }};
  keys.reserve(letterCodes.size() + digitCodes.size() + named.size() + functionCodes.size());
  for (size_t i = 0; i < letterCodes.size(); ++i) {
    keys.push_back({std::string(1, static_cast<char>('A' + i)), letterCodes[i]});
  }
  for (size_t i = 0; i < digitCodes.size(); ++i) {
    keys.push_back({std::string(1, static_cast<char>('0' + i)), digitCodes[i]});
  }
  for (const auto& key : named) keys.push_back({key.label, key.code});
  for (size_t i = 0; i < functionCodes.size(); ++i) keys.push_back({"F" + std::to_string(i + 1), functionCodes[i]});
  return keys;
}

}  // namespace

const std::vector<ShortcutKeys::Key>& ShortcutKeys::all() {
  static const std::vector<Key> keys = buildAll();
  return keys;
}

bool ShortcutKeys::isRepeatable(uint16_t code) {
  return std::find(repeatable.begin(), repeatable.end(), code) != repeatable.end();
}

std::string ShortcutKeys::label(uint16_t code) {
  const auto& keys = all();
  const auto it = std::find_if(keys.begin(), keys.end(), [code](const Key& key) { return key.code == code; });
  return it != keys.end() ? it->label : "key " + std::to_string(code);
}

std::string ShortcutKeys::describe(uint16_t code, Modifiers modifiers) {
  std::string text;
  if (modifiers.contains(Modifiers::function)) text += "fn ";
  if (modifiers.contains(Modifiers::control)) text += "⌃";
  if (modifiers.contains(Modifiers::option)) text += "⌥";
  if (modifiers.contains(Modifiers::shift)) text += "⇧";
  if (modifiers.contains(Modifiers::command)) text += "⌘";
  return text + label(code);
}

}  // namespace tavrin
