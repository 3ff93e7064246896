#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "device/keyboard/key_symbols.h"
#include "device/keyboard/keyboard_layouts.h"

namespace tavrin {
namespace key_symbols_test {

constexpr auto us = KeyboardLayoutKind::us;
constexpr auto jis = KeyboardLayoutKind::jis;

TEST(KeySymbols, KeyCodes) {
  struct Case {
    uint16_t code;
    bool shifted;
    std::optional<uint32_t> onUS;
    std::optional<uint32_t> onJIS;
  };
  const std::vector<Case> cases{
      {0, false, 0x61, 0x61},
      {0, true, 0x41, 0x41},
      {46, true, 0x4D, 0x4D},
      {49, false, 0x20, 0x20},
      {49, true, 0x20, 0x20},
      {36, false, 0xFF0D, 0xFF0D},
      {76, true, 0xFF0D, 0xFF0D},
      {122, false, 0xFFBE, 0xFFBE},
      {111, true, 0xFFC9, 0xFFC9},
      {103, false, 0xFFC8, 0xFFC8},
      {240, false, 0xFF2A, 0xFF2A},
      {102, false, 0xFF2F, 0xFF2F},
      {19, false, 0x32, 0x32},
      {19, true, 0x40, 0x22},
      {27, false, 0x2D, 0x2D},
      {27, true, 0x5F, 0x3D},
      {29, true, 0x29, 0x30},  // JIS shift-0 types nothing of its own
      {93, false, std::nullopt, 0xA5},
      {93, true, std::nullopt, 0x7C},
      {94, false, std::nullopt, 0x5F},
      {42, false, 0x5C, 0x5D},
      {50, true, 0x7E, std::nullopt},
      {33, true, 0x7B, 0x60},
      {200, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeySymbols::symbol(c.code, c.shifted, us), c.onUS) << c.code << (c.shifted ? " shifted" : "");
    EXPECT_EQ(KeySymbols::symbol(c.code, c.shifted, jis), c.onJIS) << c.code << (c.shifted ? " shifted" : "");
  }
  EXPECT_EQ(KeySymbols::fixed().size(), 39u);
  EXPECT_EQ(KeySymbols::letters().size(), 26u);
  EXPECT_EQ(KeySymbols::fixed().at(103), KeySymbols::f11);
}

// Every key of the MacBook rows that types a character gives that
// character's keysym, plain and shifted.
TEST(KeySymbols, AgreeWithTheKeyboardCaps) {
  for (const auto kind : {us, jis}) {
    for (const auto& row : KeyboardLayouts::rows(kind)) {
      for (const auto& key : row) {
        const auto code = key.action.keyCode();
        if (!code || key.label.empty() || KeySymbols::fixed().contains(*code)) continue;
        const bool letter = key.label.size() == 1 && key.label[0] >= 'A' && key.label[0] <= 'Z';
        const std::string plain = letter ? std::string(1, static_cast<char>(key.label[0] - 'A' + 'a')) : key.label;
        EXPECT_EQ(KeySymbols::symbol(*code, false, kind), KeySymbols::symbol(plain)) << key.label;
        if (key.shifted) {
          EXPECT_EQ(KeySymbols::symbol(*code, true, kind), KeySymbols::symbol(*key.shifted)) << *key.shifted;
        }
      }
    }
  }
}

TEST(KeySymbols, Characters) {
  struct Case {
    std::string character;
    uint32_t keysym;
  };
  const std::vector<Case> cases{
      {"a", 0x61},        {"~", 0x7E},        {" ", 0x20},          {"\n", 0xFF0D},       {"\r\n", 0xFF0D},
      {"\r", 0xFF0D},     {"\t", 0xFF09},     {"é", 0xE9},          {"\u00A0", 0xA0},     {"ÿ", 0xFF},
      {"あ", 0x01003042}, {"か", 0x0100304B}, {"\x7F", 0x0100007F}, {"\x1B", 0x0100001B}, {"e\u0301", 0x65},
      {"", 0x20},         {"😀", 0x0101F600},  {"\xFF", 0x0100FFFD},
  };
  for (const auto& c : cases) EXPECT_EQ(KeySymbols::symbol(c.character), c.keysym) << c.character;
}

TEST(KeySymbols, ModifiersToHold) {
  using V = std::vector<uint32_t>;
  EXPECT_EQ(KeySymbols::symbols({Modifiers::command, Modifiers::shift}), (V{0xFFEB, 0xFFE1}));
  EXPECT_EQ(KeySymbols::symbols({}), V{});
  EXPECT_EQ(KeySymbols::symbols(Modifiers(0xFF)), (V{0xFFE3, 0xFFE9, 0xFFEB, 0xFFE1}));
  EXPECT_EQ(KeySymbols::symbols(Modifiers::function), V{});

  const std::set<uint16_t> modifiers{54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  for (uint16_t code = 0; code < 256; ++code) EXPECT_EQ(KeySymbols::isModifier(code), modifiers.contains(code)) << code;
}

}  // namespace key_symbols_test
}  // namespace tavrin
