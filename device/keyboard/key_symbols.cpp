#include "device/keyboard/key_symbols.h"

#include <array>
#include <string>

#include "core/text.h"
#include "device/keyboard/character_map.h"

namespace tavrin::KeySymbols {
namespace {

struct PrintableKey {
  uint16_t code = 0;
  bool shifted = false;
  auto operator<=>(const PrintableKey&) const = default;
};

using Printable = std::map<PrintableKey, std::string>;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The printable ASCII characters and "¥" that the layout types with no
// modifier or with shift alone; a later character takes the key from an
// earlier one. Letters are left to the letter keys.
Printable buildPrintable(KeyboardLayoutKind layout) {
  std::vector<std::string> characters;
  for (char c = '!'; c <= '~'; ++c) characters.emplace_back(1, c);
  characters.emplace_back("¥");
  const auto& digits = CharacterMap::digits();
  const auto& map = layout == KeyboardLayoutKind::jis ? CharacterMap::jis() : CharacterMap::us();
  Printable printable;
  for (const auto& character : characters) {
    if (character.size() == 1 && isLetter(character[0])) continue;
    if (const auto digit = digits.find(character); digit != digits.end()) {
      printable.insert_or_assign(PrintableKey{digit->second, false}, character);
      continue;
    }
    const auto mapped = map.find(character);
    if (mapped == map.end()) continue;
    if (mapped->second.modifiers.empty()) {
      printable.insert_or_assign(PrintableKey{mapped->second.code, false}, character);
    } else if (mapped->second.modifiers == Modifiers::shift) {
      printable.insert_or_assign(PrintableKey{mapped->second.code, true}, character);
    }
  }
  return printable;
}

const Printable& printable(KeyboardLayoutKind layout) {
  static const Printable us = buildPrintable(KeyboardLayoutKind::us);
  static const Printable jis = buildPrintable(KeyboardLayoutKind::jis);
  return layout == KeyboardLayoutKind::jis ? jis : us;
}

}  // namespace

const std::map<uint16_t, uint32_t>& fixed() {
  static const std::map<uint16_t, uint32_t> table = [] {
    std::map<uint16_t, uint32_t> built{
        {36, 0xFF0D},  {76, 0xFF0D},  {48, 0xFF09},  {49, 0x20},    {51, 0xFF08},  {53, 0xFF1B},  {117, 0xFFFF},
        {123, 0xFF51}, {124, 0xFF53}, {125, 0xFF54}, {126, 0xFF52}, {115, 0xFF50}, {119, 0xFF57}, {116, 0xFF55},
        {121, 0xFF56}, {56, 0xFFE1},  {60, 0xFFE2},  {59, 0xFFE3},  {62, 0xFFE4},  {58, 0xFFE9},  {61, 0xFFEA},
        {55, 0xFFEB},  {54, 0xFFEC},  {57, 0xFFE5},  {102, 0xFF2F}, {104, 0xFF27}, {240, 0xFF2A},
    };
    static constexpr std::array<uint16_t, 12> functionKeys{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    for (size_t i = 0; i < functionKeys.size(); ++i) built.emplace(functionKeys[i], static_cast<uint32_t>(0xFFBE + i));
    return built;
  }();
  return table;
}

const std::map<uint16_t, char>& letters() {
  static const std::map<uint16_t, char> table{
      {12, 'q'}, {13, 'w'}, {14, 'e'}, {15, 'r'}, {17, 't'}, {16, 'y'}, {32, 'u'}, {34, 'i'}, {31, 'o'},
      {35, 'p'}, {0, 'a'},  {1, 's'},  {2, 'd'},  {3, 'f'},  {5, 'g'},  {4, 'h'},  {38, 'j'}, {40, 'k'},
      {37, 'l'}, {6, 'z'},  {7, 'x'},  {8, 'c'},  {9, 'v'},  {11, 'b'}, {45, 'n'}, {46, 'm'},
  };
  return table;
}

std::optional<uint32_t> symbol(uint16_t code, bool shifted, KeyboardLayoutKind layout) {
  if (const auto key = fixed().find(code); key != fixed().end()) return key->second;
  if (const auto letter = letters().find(code); letter != letters().end()) {
    return symbol(std::string(1, shifted ? static_cast<char>(letter->second - 'a' + 'A') : letter->second));
  }
  const auto& table = printable(layout);
  if (const auto key = table.find(PrintableKey{code, shifted}); key != table.end()) return symbol(key->second);
  if (const auto key = table.find(PrintableKey{code, false}); key != table.end()) return symbol(key->second);
  return std::nullopt;
}

uint32_t symbol(std::string_view character) {
  if (character == "\n" || character == "\r\n" || character == "\r") return returnKey;
  if (character == "\t") return tab;
  size_t at = 0;
  const uint32_t v = character.empty() ? 32 : text::decodeUTF8(character, at);
  if ((v >= 32 && v <= 126) || (v >= 160 && v <= 255)) return v;
  return v | 0x01000000;
}

std::vector<uint32_t> symbols(Modifiers modifiers) {
  std::vector<uint32_t> held;
  if (modifiers.contains(Modifiers::control)) held.push_back(controlLeft);
  if (modifiers.contains(Modifiers::option)) held.push_back(optionLeft);
  if (modifiers.contains(Modifiers::command)) held.push_back(commandLeft);
  if (modifiers.contains(Modifiers::shift)) held.push_back(shiftLeft);
  return held;
}

}  // namespace tavrin::KeySymbols
