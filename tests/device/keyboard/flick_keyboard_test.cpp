#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "device/keyboard/flick_keyboard.h"
#include "device/keyboard/kana_variant.h"
#include "device/keyboard/romaji.h"

namespace tavrin {
namespace flick_keyboard_test {

namespace KL = KeyboardLayouts;
using Strings = std::vector<std::string>;

TEST(FlickDirection, FromAMove) {
  struct Case {
    double dx, dy, threshold;
    FlickDirection expected;
  };
  const std::vector<Case> cases{
      {10, -10, 5, FlickDirection::right},  // a tie goes sideways
      {-10, 10, 5, FlickDirection::left},   {3, 3, 5, FlickDirection::center},
      {0, 0, 0.5, FlickDirection::center},  {0, -6, 5, FlickDirection::up},
      {1, 6, 5, FlickDirection::down},      {5, 0, 5, FlickDirection::right},  // the threshold itself is a flick
      {-4.9, 0, 5, FlickDirection::center},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FlickDirections::from(c.dx, c.dy, c.threshold), c.expected) << c.dx << ", " << c.dy;
  }
  EXPECT_EQ(FlickDirections::fromRawValue(4), FlickDirection::down);
  EXPECT_EQ(FlickDirections::fromRawValue(5), std::nullopt);
  EXPECT_EQ(FlickDirections::fromRawValue(-1), std::nullopt);
}

TEST(FlickKey, OutputsLabelsAndToggleCycle) {
  const auto a = FlickKey::kana({"あ", "い", "う", "え", "お", "ゔ"});
  EXPECT_EQ(a.output(FlickDirection::up), FlickOutput::text("う"));
  EXPECT_EQ(a.output(FlickDirection::down), FlickOutput::text("お"));
  EXPECT_EQ(a.label(), "あ");
  EXPECT_EQ(FlickKey::kana({"", "x"}).label(), "");
  EXPECT_EQ(FlickKey::kana({"", "x"}).output(FlickDirection::center), std::nullopt);
  EXPECT_EQ(FlickKey({FlickOutput::key(200)}).label(), "");

  EXPECT_EQ(KL::convertKey().label(), "変換");
  EXPECT_EQ(KL::convertKey().output(FlickDirection::right)->label(), "→");
  EXPECT_EQ(KL::punctuationKey().output(FlickDirection::down), std::nullopt);

  EXPECT_EQ(FlickKey::kana({"や", "「", "ゆ", "」", "よ"}).toggleCycle(), (Strings{"や", "ゆ", "よ"}));
  EXPECT_EQ(FlickKey::kana({"7", "「", "」", ":"}).toggleCycle(), (Strings{"7", ":"}));
  EXPECT_EQ(KL::convertKey().toggleCycle(), Strings{});
  EXPECT_EQ(KL::punctuationKey().toggleCycle(), (Strings{"、", "。", "？", "！"}));
}

const FlickKey& flickOf(const KeyDef& key) {
  static const FlickKey none;
  const auto* flick = key.action.as<KeyAction::Flick>();
  return flick ? flick->key : none;
}

TEST(FlickRows, BothPagesAndTheInputKey) {
  for (const auto page : {FlickPage::kana, FlickPage::numbers}) {
    for (const bool toggle : {false, true}) {
      const auto& rows = KL::flickRows(page, toggle);
      ASSERT_EQ(rows.size(), 4u);
      for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        EXPECT_NEAR(row[0].width + row[1].width + row[2].width + row[3].width + row[4].width, 5.9, 1e-9);
      }
      EXPECT_EQ(rows[1][0].label, toggle ? "あ / A" : "英数");
      EXPECT_EQ(rows[1][0].action, toggle ? KL::inputSourceToggle() : KeyAction(KeyAction::Code{102, false}));
      EXPECT_EQ(rows[2][0].label, page == FlickPage::kana ? "123" : "あいう");
      EXPECT_EQ(rows[1][4].action, KeyAction(KeyAction::Flick{KL::convertKey()}));
      EXPECT_TRUE(rows[3][4].action.is<KeyAction::Spacer>());
    }
  }
  const auto& kana = KL::flickRows(FlickPage::kana, false);
  EXPECT_EQ(flickOf(kana[2][2]).toggleCycle(), (Strings{"や", "ゆ", "よ"}));
  EXPECT_EQ(kana[3][1].label, "゛゜小");
  EXPECT_TRUE(kana[3][1].action.is<KeyAction::KanaVariant>());
  EXPECT_EQ(flickOf(kana[3][3]), KL::punctuationKey());
  const auto& numbers = KL::flickRows(FlickPage::numbers, false);
  EXPECT_EQ(flickOf(numbers[2][1]).toggleCycle(), (Strings{"7", ":"}));
  EXPECT_EQ(flickOf(numbers[2][3]).output(FlickDirection::right), FlickOutput::text("\\"));
  EXPECT_EQ(flickOf(numbers[3][2]).output(FlickDirection::down), std::nullopt);

  // Every text a flick key types has romaji, except the symbols the input
  // method has no spelling for.
  const std::set<std::string> unspelled{"☆", "♪", "→", "¥", "€", "°", "○", "・", "×", "÷", "〒", "々", "〆", "…"};
  for (const auto page : {FlickPage::kana, FlickPage::numbers}) {
    for (const auto& row : KL::flickRows(page, false)) {
      for (const auto& key : row) {
        for (const auto& text : flickOf(key).toggleCycle()) {
          EXPECT_EQ(Romaji::keys(text).has_value(), !unspelled.contains(text)) << text;
        }
      }
    }
  }
}

TEST(FlickRows, PlacedReturnCoversTwoRows) {
  const auto keys = KL::placeFlick(FlickPage::kana, Size{390, 215}, false, 46);
  ASSERT_EQ(keys.size(), 19u);
  const auto enter = std::find_if(keys.begin(), keys.end(), [](const PlacedKey& key) { return key.def.label == "⏎"; });
  ASSERT_NE(enter, keys.end());
  EXPECT_NEAR(enter->frame.height, 2 * 46 + 5, 1e-9);
  EXPECT_NEAR(enter->frame.y, 8 + 2 * (46 + 5), 1e-9);
  for (const auto& key : keys) EXPECT_FALSE(key.def.action.is<KeyAction::Spacer>());
}

struct StrokeCase {
  const char* text;
  KeyboardLayoutKind layout;
  std::optional<std::vector<MappedKey>> strokes;
};

TEST(Romaji, TableAndKeyStrokes) {
  EXPECT_EQ(Romaji::table().size(), 120u);
  EXPECT_EQ(Romaji::keys("し"), "si");
  EXPECT_EQ(Romaji::keys("っ"), "xtu");
  EXPECT_EQ(Romaji::keys("|"), "|");
  EXPECT_EQ(Romaji::keys("かか"), std::nullopt);
  EXPECT_EQ(Romaji::keys(""), std::nullopt);
  // A text that begins with the bytes of a kana is not that kana.
  EXPECT_EQ(Romaji::keys(std::string("か") + "\xE3"), std::nullopt);

  const Modifiers none{};
  const Modifiers shift = Modifiers::shift;
  const auto us = KeyboardLayoutKind::us;
  const auto jis = KeyboardLayoutKind::jis;
  const std::vector<StrokeCase> cases{
      {"か", us, std::vector<MappedKey>{{40, none}, {0, none}}},
      {"か", jis, std::vector<MappedKey>{{40, none}, {0, none}}},
      {"ん", us, std::vector<MappedKey>{{45, none}, {45, none}}},
      {"っ", us, std::vector<MappedKey>{{7, none}, {17, none}, {32, none}}},
      {"？", us, std::vector<MappedKey>{*CharacterMap::key("?", us)}},
      {"？", jis, std::vector<MappedKey>{{44, shift}}},
      {"〜", us, std::vector<MappedKey>{{50, shift}}},
      {"〜", jis, std::vector<MappedKey>{{24, shift}}},
      {"ー", us, std::vector<MappedKey>{{27, none}}},
      {"7", jis, std::vector<MappedKey>{{26, none}}},
      {"\\", us, std::vector<MappedKey>{{42, none}}},
      {"\\", jis, std::vector<MappedKey>{{93, Modifiers::option}}},
      {"漢", us, std::nullopt},
      {"A", us, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Romaji::keyStrokes(c.text, c.layout), c.strokes) << c.text;
}

TEST(KanaVariant, Cycles) {
  EXPECT_EQ(KanaVariant::cycles().size(), 29u);
  struct Case {
    const char* kana;
    std::optional<std::string> next;
  };
  const std::vector<Case> cases{
      {"づ", "つ"}, {"つ", "っ"}, {"は", "ば"},         {"ぱ", "は"},       {"う", "ぅ"},
      {"ゔ", "う"}, {"わ", "ゎ"}, {"ん", std::nullopt}, {"", std::nullopt}, {"はば", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KanaVariant::next(c.kana), c.next) << c.kana;
  // Every kana of the cycles types as romaji.
  for (const auto& cycle : KanaVariant::cycles()) {
    for (const auto& kana : cycle) EXPECT_TRUE(Romaji::keys(kana)) << kana;
  }
}

}  // namespace flick_keyboard_test
}  // namespace tavrin
