#include <gtest/gtest.h>

#include <variant>

#include "core/wire_coding.h"
#include "device/keyboard/key_def.h"

namespace tavrin {
namespace key_def_test {

TEST(ModifierKey, StoredWordsAndFlags) {
  struct Case {
    const char* word;
    ModifierKey key;
    uint8_t flag;
  };
  for (const Case c : {Case{"shift", ModifierKey::shift, 1}, Case{"control", ModifierKey::control, 2},
                       Case{"option", ModifierKey::option, 4}, Case{"command", ModifierKey::command, 8}}) {
    EXPECT_EQ(fromRawValue<ModifierKey>(c.word), c.key);
    EXPECT_EQ(rawValue(c.key), c.word);
    EXPECT_EQ(flag(c.key).rawValue, c.flag);
    EXPECT_EQ(wire::decode<ModifierKey>(std::string("\"") + c.word + "\""), c.key);
  }
  for (const char* other : {"Shift", "cmd", "fn", "", "shift "}) {
    EXPECT_EQ(fromRawValue<ModifierKey>(other), std::nullopt) << other;
    EXPECT_EQ(wire::decode<ModifierKey>(std::string("\"") + other + "\""), std::nullopt) << other;
  }
  EXPECT_EQ(wire::decode<ModifierKey>("0"), std::nullopt);
}

TEST(KeyAction, CasesCompareByCaseAndPayload) {
  static_assert(std::variant_size_v<KeyAction::Case> == 18);
  EXPECT_EQ(KeyAction(KeyAction::Code{36, true}), KeyAction(KeyAction::Code{36, true}));
  EXPECT_NE(KeyAction(KeyAction::Code{36, true}), KeyAction(KeyAction::Code{36, false}));
  EXPECT_NE(KeyAction(KeyAction::Code{0, true}), KeyAction(KeyAction::Combo{0, Modifiers{}}));
  EXPECT_NE(KeyAction(KeyAction::Modifier{ModifierKey::shift, 56}),
            KeyAction(KeyAction::Modifier{ModifierKey::shift, 60}));
  EXPECT_NE(KeyAction(KeyAction::Settings{}), KeyAction(KeyAction::Spacer{}));
  EXPECT_NE(KeyAction(KeyAction::Page{KeyPage::code}), KeyAction(KeyAction::Page{KeyPage::codeMore}));
  FlickKey a;
  a.outputs[0] = FlickOutput{FlickOutput::Text{"あ"}};
  FlickKey b = a;
  b.outputs[4] = FlickOutput{FlickOutput::Key{125}};
  EXPECT_NE(KeyAction(KeyAction::Flick{a}), KeyAction(KeyAction::Flick{b}));
  EXPECT_EQ(KeyAction(KeyAction::Flick{b}), KeyAction(KeyAction::Flick{b}));

  EXPECT_TRUE(KeyAction(KeyAction::Code{49, true}).isSpace());
  EXPECT_FALSE(KeyAction(KeyAction::Code{49, false}).isSpace());
  EXPECT_FALSE(KeyAction(KeyAction::Combo{49, Modifiers::control}).isSpace());
  EXPECT_EQ(KeyAction(KeyAction::Combo{49, Modifiers::control}).keyCode(), std::nullopt);
}

TEST(KeyDef, ConstructorsAndEquality) {
  const KeyDef plain("tab", 1.5, KeyAction::Code{48});
  EXPECT_EQ(plain.shifted, std::nullopt);
  EXPECT_EQ(plain.down, std::nullopt);
  const KeyDef pair("1", "!", 1, KeyAction::Code{18});
  EXPECT_EQ(pair.shifted, "!");
  KeyDef withDown = pair;
  withDown.down = "1";
  EXPECT_NE(withDown, pair);
  EXPECT_NE(KeyDef("1", "!", 1.25, KeyAction::Code{18}), pair);
}

TEST(PlacedKey, FramesCompareInEveryCoordinate) {
  const PlacedKey key{KeyDef("A", 1, KeyAction::Code{0}), Rect{8, 100, 50, 52}};
  EXPECT_EQ(key, (PlacedKey{KeyDef("A", 1, KeyAction::Code{0}), Rect{8, 100, 50, 52}}));
  for (const Rect other : {Rect{9, 100, 50, 52}, Rect{8, 101, 50, 52}, Rect{8, 100, 51, 52}, Rect{8, 100, 50, 53}}) {
    EXPECT_NE(key, (PlacedKey{key.def, other}));
  }
  EXPECT_NE(key, (PlacedKey{KeyDef("A", 1, KeyAction::Code{0, false}), key.frame}));
}

}  // namespace key_def_test
}  // namespace tavrin
