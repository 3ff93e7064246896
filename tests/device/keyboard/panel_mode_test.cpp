#include "device/keyboard/panel_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "core/wire_coding.h"
#include "device/keyboard/character_map.h"
#include "device/keyboard/key_page.h"

namespace tavrin {
namespace panel_mode_test {

TEST(PanelMode, Words) {
  EXPECT_EQ(fromRawValue<PanelMode>("draft"), PanelMode::draft);
  EXPECT_EQ(fromRawValue<PanelMode>("Macbook"), std::nullopt);
  EXPECT_EQ(fromRawValue<PanelMode>(""), std::nullopt);
  std::string words;
  for (const auto mode : allCases<PanelMode>()) words += std::string(rawValue(mode)) + " ";
  EXPECT_EQ(words, "macbook split flick large trackpad shortcuts shelf draft ");

  EXPECT_EQ(wire::encode(PanelMode::shortcuts), "\"shortcuts\"");
  EXPECT_EQ(wire::decode<PanelMode>("\"split\""), PanelMode::split);
  EXPECT_EQ(wire::decode<PanelMode>("\"Split\""), std::nullopt);
  EXPECT_EQ(wire::decode<PanelMode>("3"), std::nullopt);

  EXPECT_EQ(fromRawValue<KeyPage>("codeMore"), KeyPage::codeMore);
  EXPECT_EQ(fromRawValue<KeyPage>("numbers"), std::nullopt);
  EXPECT_EQ(allCases<KeyPage>(), (std::array{KeyPage::code, KeyPage::codeNumbers, KeyPage::codeMore}));
  EXPECT_EQ(wire::decode<KeyPage>("\"codeNumbers\""), KeyPage::codeNumbers);
  EXPECT_EQ(wire::decode<KeyPage>("\"page\""), std::nullopt);
}

TEST(PanelMode, Table) {
  struct Row {
    PanelMode mode;
    std::string title;
    std::string symbol;
    double height;
  };
  const Row rows[] = {
      {PanelMode::macbook, "MacBook", "keyboard", 277.04},
      {PanelMode::split, "分割キーボード", "rectangle.split.2x1", 277.04},
      {PanelMode::flick, "フリック", "hand.draw", 241},
      {PanelMode::large, "大きいキー", "chevron.left.forwardslash.chevron.right", 239},
      {PanelMode::trackpad, "トラックパッド", "rectangle.and.hand.point.up.left", 60},
      {PanelMode::shortcuts, "ショートカット", "square.grid.3x3", 223},
      {PanelMode::shelf, "クリップボード", "list.clipboard", 223},
      {PanelMode::draft, "下書き", "mic", 223},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(rawValue(row.mode));
    EXPECT_EQ(title(row.mode), row.title);
    EXPECT_EQ(symbol(row.mode), row.symbol);
    EXPECT_NEAR(KeyboardLayouts::preferredHeight(row.mode), row.height, 1e-6);
    EXPECT_TRUE(floats(row.mode));
    const bool swapIn = row.mode == PanelMode::shelf || row.mode == PanelMode::draft;
    EXPECT_EQ(isSwapIn(row.mode), swapIn);
    EXPECT_EQ(
        std::find(PanelModes::keyboards.begin(), PanelModes::keyboards.end(), row.mode) != PanelModes::keyboards.end(),
        !swapIn);
  }
  EXPECT_EQ(PanelModes::keyboards.back(), PanelMode::shortcuts);
}

TEST(PanelMode, ShownAndKeys) {
  EXPECT_EQ(shown(PanelMode::split, false), PanelMode::macbook);
  EXPECT_EQ(shown(PanelMode::split, true), PanelMode::split);
  EXPECT_EQ(shown(PanelMode::flick, false), PanelMode::flick);
  EXPECT_EQ(keys(PanelMode::split), PanelMode::macbook);
  for (const auto mode : allCases<PanelMode>()) {
    if (mode == PanelMode::split) continue;
    EXPECT_EQ(keys(mode), mode);
    EXPECT_EQ(shown(mode, false), mode);
  }
}

TEST(CharacterMap, Keys) {
  using K = KeyboardLayoutKind;
  const Modifiers none{};
  struct Case {
    const char* character;
    K layout;
    std::optional<MappedKey> key;
  };
  const Case cases[] = {
      {"1", K::us, MappedKey{18, none}},
      {"1", K::jis, MappedKey{18, none}},
      {"0", K::jis, MappedKey{29, none}},
      {"@", K::us, MappedKey{19, Modifiers::shift}},
      {"@", K::jis, MappedKey{33, none}},
      {"\\", K::jis, MappedKey{93, Modifiers::option}},
      {"\\", K::us, MappedKey{42, none}},
      {"_", K::jis, MappedKey{94, none}},
      {"_", K::us, MappedKey{27, Modifiers::shift}},
      {"¥", K::jis, MappedKey{93, none}},
      {"'", K::jis, MappedKey{26, Modifiers::shift}},
      {")", K::us, MappedKey{29, Modifiers::shift}},
      {"¥", K::us, std::nullopt},
      {"a", K::us, std::nullopt},
      {"a", K::jis, std::nullopt},
      {" ", K::us, std::nullopt},
      {"", K::us, std::nullopt},
      {"12", K::us, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharacterMap::key(c.character, c.layout), c.key) << c.character << " " << rawValue(c.layout);
  }
  EXPECT_EQ(CharacterMap::digits().size(), 10u);
  EXPECT_EQ(CharacterMap::us().size(), 32u);
  EXPECT_EQ(CharacterMap::jis().size(), 33u);
  // Each map gives every character its own key and modifiers.
  for (const auto* map : {&CharacterMap::us(), &CharacterMap::jis()}) {
    std::set<std::pair<uint16_t, uint8_t>> keys;
    for (const auto& [character, key] : *map) keys.insert({key.code, key.modifiers.rawValue});
    EXPECT_EQ(keys.size(), map->size());
  }
}

}  // namespace panel_mode_test
}  // namespace tavrin
