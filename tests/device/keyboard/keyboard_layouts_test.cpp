#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "device/keyboard/hid_keys.h"
#include "device/keyboard/keyboard_layouts.h"

namespace tavrin {
namespace keyboard_layouts_test {

namespace KL = KeyboardLayouts;

// Values the layout rules give with two decimals.
constexpr double kTolerance = 0.005;

constexpr KeyboardLayoutKind kBothKinds[] = {KeyboardLayoutKind::us, KeyboardLayoutKind::jis};

const KeyDef& keyLabelled(KeyboardLayoutKind kind, const std::string& label) {
  for (const auto& row : KL::rows(kind)) {
    for (const auto& key : row) {
      if (key.label == label) return key;
    }
  }
  ADD_FAILURE() << "no key " << label;
  static const KeyDef none;
  return none;
}

std::vector<PlacedKey> keysInRow(const std::vector<PlacedKey>& keys, double y) {
  std::vector<PlacedKey> row;
  std::copy_if(keys.begin(), keys.end(), std::back_inserter(row),
               [y](const PlacedKey& key) { return std::abs(key.frame.y - y) < kTolerance; });
  return row;
}

const PlacedKey& placedLabelled(const std::vector<PlacedKey>& keys, const std::string& label) {
  const auto found =
      std::find_if(keys.begin(), keys.end(), [&](const PlacedKey& key) { return key.def.label == label; });
  if (found == keys.end()) {
    ADD_FAILURE() << "no placed key " << label;
    static const PlacedKey none;
    return none;
  }
  return *found;
}

void expectFrame(const Rect& frame, double x, double y, double width, double height) {
  EXPECT_NEAR(frame.x, x, kTolerance);
  EXPECT_NEAR(frame.y, y, kTolerance);
  EXPECT_NEAR(frame.width, width, kTolerance);
  EXPECT_NEAR(frame.height, height, kTolerance);
}

TEST(KeyboardRows, EveryRowFillsTheSameUnits) {
  for (const auto kind : kBothKinds) {
    const auto& rows = KL::rows(kind);
    ASSERT_EQ(rows.size(), 6u);
    for (const auto& row : rows) {
      double units = 0;
      for (const auto& key : row) units += key.width;
      EXPECT_NEAR(units, KL::rowUnits, 1e-12) << rawValue(kind) << " row starting " << row.front().label;
    }
    EXPECT_EQ(rows[0].size(), 14u);
    EXPECT_EQ(rows[0].back().label, "\u2699\uFE0E");
    EXPECT_TRUE(rows[0].back().action.is<KeyAction::Settings>());
  }
}

// Letter and digit codes are those a hardware keyboard's usages map to.
TEST(KeyboardRows, LettersAndDigitsSendTheHardwareKeysCodes) {
  for (const auto kind : kBothKinds) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      EXPECT_EQ(keyLabelled(kind, std::string(1, letter)).action.keyCode(), HIDKeys::macKeyCode(4 + letter - 'A'))
          << letter;
    }
    for (char digit = '1'; digit <= '9'; ++digit) {
      EXPECT_EQ(keyLabelled(kind, std::string(1, digit)).action.keyCode(), HIDKeys::macKeyCode(30 + digit - '1'))
          << digit;
    }
    EXPECT_EQ(keyLabelled(kind, "0").action.keyCode(), HIDKeys::macKeyCode(39));
  }
}

TEST(KeyboardRows, ShiftedTexts) {
  EXPECT_EQ(keyLabelled(KeyboardLayoutKind::us, "0").shifted, ")");
  EXPECT_EQ(keyLabelled(KeyboardLayoutKind::us, "2").shifted, "@");
  EXPECT_EQ(keyLabelled(KeyboardLayoutKind::us, "`").shifted, "~");
  EXPECT_EQ(keyLabelled(KeyboardLayoutKind::jis, "0").shifted, std::nullopt);
  EXPECT_EQ(keyLabelled(KeyboardLayoutKind::jis, "2").shifted, "\"");
  EXPECT_EQ(keyLabelled(KeyboardLayoutKind::jis, "¥").shifted, "|");
  EXPECT_EQ(keyLabelled(KeyboardLayoutKind::jis, "_").shifted, std::nullopt);
  for (const auto kind : kBothKinds) {
    for (const auto& row : KL::rows(kind)) {
      for (const auto& key : row) EXPECT_EQ(key.down, std::nullopt) << key.label;
    }
  }
}

TEST(KeyboardRows, BottomRows) {
  const auto modifier = [](ModifierKey key, uint16_t code) { return KeyAction(KeyAction::Modifier{key, code}); };
  const KeyRow us{
      KeyDef("🌐", 1, KeyAction::PhoneKeyboard{}),
      KeyDef("control", 1, modifier(ModifierKey::control, 59)),
      KeyDef("option", 1, modifier(ModifierKey::option, 58)),
      KeyDef("⌘", 1.25, modifier(ModifierKey::command, 55)),
      KeyDef("", 5, KeyAction::Code{49, true}),
      KeyDef("⌘", 1.25, modifier(ModifierKey::command, 54)),
      KeyDef("option", 1, modifier(ModifierKey::option, 61)),
      KeyDef("arrows", 3, KeyAction::Code{0, false}),
  };
  EXPECT_EQ(KL::rows(KeyboardLayoutKind::us)[5], us);
  const KeyRow jis{
      KeyDef("caps", 1, KeyAction::CapsLock{}),
      KeyDef("option", 1, modifier(ModifierKey::option, 58)),
      KeyDef("⌘", 1.25, modifier(ModifierKey::command, 55)),
      KeyDef("英数", 1, KeyAction::Code{102, false}),
      KeyDef("", 4, KeyAction::Code{49, true}),
      KeyDef("かな", 1, KeyAction::Code{104, false}),
      KeyDef("⌘", 1.25, modifier(ModifierKey::command, 54)),
      KeyDef("🌐", 1, KeyAction::PhoneKeyboard{}),
      KeyDef("arrows", 3, KeyAction::Code{0, false}),
  };
  EXPECT_EQ(KL::rows(KeyboardLayoutKind::jis)[5], jis);
}

TEST(KeyboardRows, JisReturnSpansTwoRows) {
  const auto& rows = KL::rows(KeyboardLayoutKind::jis);
  EXPECT_EQ(rows[2].back(), KeyDef("⏎", 1, KeyAction::Code{36, true}));
  EXPECT_EQ(rows[3].back(), KeyDef("", 0.75, KeyAction::Code{36, true}));
  EXPECT_EQ(rows[4][rows[4].size() - 2], KeyDef("_", 1, KeyAction::Code{94, true}));
}

TEST(KeyboardRows, OnlyTheFunctionRowAndInputModeKeysDoNotRepeat) {
  for (const auto kind : kBothKinds) {
    const auto& rows = KL::rows(kind);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (const auto& key : rows[r]) {
        const auto* code = key.action.as<KeyAction::Code>();
        if (!code) continue;
        const bool once = r == 0 || key.label == "英数" || key.label == "かな" || key.label == "arrows";
        EXPECT_EQ(code->repeats, !once) << rawValue(kind) << " " << key.label;
      }
    }
  }
}

TEST(KeyboardSizes, FunctionsOfTheWidth) {
  struct Case {
    double width;
    double cap;
    double full;
  };
  for (const Case c : {Case{375, 42, 277.04}, Case{700, 42, 277.04}, Case{744, 45, 293.9}, Case{844, 52, 333.24},
                       Case{926, 56, 355.72}, Case{1366, 56, 355.72}}) {
    EXPECT_EQ(KL::rowHeightCap(c.width), c.cap) << c.width;
    EXPECT_NEAR(KL::fullHeight(c.width), c.full, 1e-9) << c.width;
    EXPECT_NEAR(KL::height(c.cap), c.full, 1e-9) << c.width;
  }
  // 42 × 5.62 + 41 is 277.03999… in doubles: compared with a tolerance.
  EXPECT_NEAR(KL::height(KL::maxRowHeight), KL::fullHeight(), 1e-9);

  EXPECT_EQ(KL::rowHeight(375, 0), 20);
  EXPECT_EQ(KL::rowHeight(1024, 0), 60);
  EXPECT_EQ(KL::rowHeight(844, 40), 49);
  EXPECT_EQ(KL::rowHeight(81 + 30, 30), 0);
  EXPECT_EQ(KL::rowHeight(80.9 + 30, 30), 0);
  EXPECT_EQ(KL::rowHeight(40, 0), 0);
}

TEST(KeyboardPlace, WholeUsKeyboard) {
  const auto keys = KL::place(KeyboardLayoutKind::us, Size{844, 333.24});
  // 14 + 14 + 14 + 13 + 12 keys, then 7 bottom keys and four arrows.
  ASSERT_EQ(keys.size(), 78u);

  const double rowTops[] = {8, 45.24, 102.24, 159.24, 216.24, 273.24};
  for (size_t r = 0; r < 6; ++r) {
    const auto row = keysInRow(keys, rowTops[r]);
    ASSERT_FALSE(row.empty()) << r;
    EXPECT_NEAR(row.front().frame.x, 8, kTolerance) << r;
    EXPECT_NEAR(row.front().frame.height, r == 0 ? 32.24 : 52, kTolerance) << r;
    if (r < 5) {
      EXPECT_NEAR(row.back().frame.maxX(), 836, kTolerance) << r;
    }
  }
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const PlacedKey& k) { return k.def.label == "arrows"; }), 0);

  const auto bottom = std::vector<PlacedKey>(keys.end() - 11, keys.end());
  EXPECT_NEAR(bottom[6].frame.maxX() + 5, 671.93, kTolerance);  // the arrow span follows the right option key
  ASSERT_EQ(bottom[7].def.label, "◀");
  EXPECT_EQ(bottom[8].def.label, "▲");
  EXPECT_EQ(bottom[9].def.label, "▼");
  EXPECT_EQ(bottom[10].def.label, "▶");
  expectFrame(bottom[7].frame, 671.93, 299.74, 54.02, 25.5);
  expectFrame(bottom[8].frame, 726.95, 273.24, 54.02, 25.5);
  expectFrame(bottom[9].frame, 726.95, 299.74, 54.02, 25.5);
  expectFrame(bottom[10].frame, 781.98, 299.74, 54.02, 25.5);
  EXPECT_NEAR(bottom[10].frame.maxX(), 836, kTolerance);
  EXPECT_EQ(bottom[10].def, KeyDef("▶", 1, KeyAction::Code{124, true}));
}

TEST(KeyboardPlace, RowLimitCapsTheRows) {
  const auto keys = KL::place(KeyboardLayoutKind::jis, Size{844, 333.24}, 40.0);
  EXPECT_NEAR(keys.front().frame.height, 40 * 0.62, kTolerance);
  EXPECT_NEAR(placedLabelled(keys, "Q").frame.height, 40, kTolerance);
  EXPECT_NEAR(placedLabelled(keys, "Q").frame.y, 8 + 24.8 + 5 + 40 + 5, kTolerance);
}

TEST(KeyboardPlace, PanelTooLowGivesKeysOfNoHeight) {
  for (const auto kind : kBothKinds) {
    const auto keys = KL::place(kind, Size{844, 30});
    ASSERT_FALSE(keys.empty());
    for (const auto& key : keys) EXPECT_EQ(key.frame.height, 0) << key.def.label;
  }
}

TEST(KeyboardPlace, FoldsAtTheLineExceptThroughTheSpaceBar) {
  const auto keys = KL::place(KeyboardLayoutKind::us, Size{844, 333.24}, std::nullopt, 422.0);
  const auto qRow = keysInRow(keys, 102.24);
  ASSERT_EQ(qRow.size(), 14u);
  EXPECT_NEAR(qRow.front().frame.x, 8, kTolerance);
  const auto y = std::find_if(qRow.begin(), qRow.end(), [](const PlacedKey& k) { return k.def.label == "Y"; });
  ASSERT_NE(y, qRow.end());
  EXPECT_NEAR(y->frame.maxX(), 414, kTolerance);
  EXPECT_EQ((y + 1)->def.label, "U");
  EXPECT_NEAR((y + 1)->frame.x, 430, kTolerance);
  EXPECT_NEAR(qRow.back().frame.maxX(), 836, kTolerance);

  // The bottom row is placed exactly as without a fold.
  const auto whole = KL::place(KeyboardLayoutKind::us, Size{844, 333.24});
  EXPECT_EQ(keysInRow(keys, 273.24), keysInRow(whole, 273.24));
  EXPECT_EQ(keysInRow(keys, 299.74), keysInRow(whole, 299.74));
  // No folded key crosses the key-free band around the line.
  for (const auto& key : keys) {
    if (key.frame.y > 270) continue;
    EXPECT_TRUE(key.frame.maxX() <= 414 + kTolerance || key.frame.x >= 430 - kTolerance) << key.def.label;
  }
}

TEST(KeyboardPlace, HalvesShareOneUnitPerSide) {
  const auto keys = KL::place(KeyboardLayoutKind::us, Size{844, 333.24}, std::nullopt, 422.0, 40.0);
  const auto functionRow = keysInRow(keys, 8);
  ASSERT_EQ(functionRow.size(), 14u);
  expectFrame(functionRow[1].frame, 8 + functionRow[0].frame.width + 5, 8, 48.53, 32.24);  // F1
  EXPECT_NEAR(functionRow[0].frame.width, 72.8, kTolerance);                               // esc: 1.5 units
  EXPECT_NEAR(functionRow[6].frame.maxX(), 402, kTolerance);                               // F6
  EXPECT_NEAR(functionRow[7].frame.x, 442, kTolerance);                                    // F7
  EXPECT_NEAR(functionRow[7].frame.width, 44.875, kTolerance);
  expectFrame(functionRow[13].frame, 741.25, 8, 94.75, 32.24);  // ⚙︎ takes the slack

  const auto numberRow = keysInRow(keys, 45.24);
  expectFrame(numberRow[0].frame, 8, 45.24, 72.8, 52);  // the grave accent takes the slack
  EXPECT_NEAR(numberRow[1].frame.width, 48.53, kTolerance);
  EXPECT_EQ(numberRow[6].def.label, "6");
  EXPECT_NEAR(numberRow[6].frame.maxX(), 402, kTolerance);

  // The bottom row is cut through its space bar; each half's part takes its
  // half's slack.
  const auto bottom = keysInRow(keys, 273.24);
  const auto spaces = std::count_if(bottom.begin(), bottom.end(),
                                    [](const PlacedKey& k) { return k.def.action.isSpace() && k.def.width == 2.5; });
  EXPECT_EQ(spaces, 2);
  for (const auto& key : keys) {
    EXPECT_TRUE(key.frame.maxX() <= 402 + kTolerance || key.frame.x >= 442 - kTolerance) << key.def.label;
    EXPECT_LE(key.frame.maxX(), 836 + kTolerance) << key.def.label;
  }
  const auto& rightArrow = placedLabelled(keys, "▶");
  EXPECT_NEAR(rightArrow.frame.maxX(), 836, kTolerance);
}

TEST(KeyboardPlace, EvenKeysStartFromTheOuterEdges) {
  struct Case {
    KeyboardLayoutKind kind;
    double spaceHalf;
  };
  for (const Case c : {Case{KeyboardLayoutKind::us, 100}, Case{KeyboardLayoutKind::jis, 80}}) {
    const auto keys = KL::place(c.kind, Size{1024, 300}, std::nullopt, 512.0, 60.0, 40.0);
    const auto functionRow = keysInRow(keys, 8);
    ASSERT_EQ(functionRow.size(), 14u);
    for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(functionRow[i].frame.x, 8 + 45.0 * i, kTolerance) << i;
    EXPECT_NEAR(functionRow[0].frame.width, 40, kTolerance);  // esc is one unit like every other key
    EXPECT_NEAR(functionRow[7].frame.x, 1016 - 310, kTolerance);
    EXPECT_NEAR(functionRow[13].frame.maxX(), 1016, kTolerance);

    const auto& rows = KL::rows(c.kind);
    const auto bottom = std::vector<PlacedKey>(keys.end() - static_cast<long>(rows[5].size() + 4), keys.end());
    const auto leftSpace =
        std::find_if(bottom.begin(), bottom.end(), [](const PlacedKey& k) { return k.def.action.isSpace(); });
    ASSERT_NE(leftSpace, bottom.end());
    EXPECT_NEAR(leftSpace->frame.width, c.spaceHalf, kTolerance);
    EXPECT_NEAR((leftSpace + 1)->frame.width, c.spaceHalf, kTolerance);
    EXPECT_NEAR(bottom.back().frame.maxX(), 1016, kTolerance);               // ▶
    EXPECT_NEAR(bottom[bottom.size() - 4].frame.x, 1016 - 120, kTolerance);  // ◀: the cluster is three units
  }
}

TEST(KeyboardHalves, CutPointsAndEvenWidths) {
  struct Case {
    KeyboardLayoutKind kind;
    std::vector<std::string> rightStarts;
    double spaceHalf;
    KL::HalfWidths evenAt40;
  };
  const Case cases[] = {
      {KeyboardLayoutKind::us, {"F7", "7", "Y", "H", "N", ""}, 2.5, {310, 355}},
      {KeyboardLayoutKind::jis, {"F7", "7", "Y", "H", "N", ""}, 2, {310, 355}},
  };
  for (const auto& c : cases) {
    const auto& rows = KL::rows(c.kind);
    const auto halfRows = KL::halves(rows);
    ASSERT_EQ(halfRows.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_FALSE(halfRows[r].right.empty());
      EXPECT_EQ(halfRows[r].right.front().label, c.rightStarts[r]) << r;
      if (r < 5) {
        KeyRow joined = halfRows[r].left;
        joined.insert(joined.end(), halfRows[r].right.begin(), halfRows[r].right.end());
        EXPECT_EQ(joined, rows[r]) << r;
      }
    }
    const KeyDef half("", c.spaceHalf, KeyAction::Code{49, true});
    EXPECT_EQ(halfRows[5].left.back(), half);
    EXPECT_EQ(halfRows[5].right.front(), half);
    EXPECT_EQ(halfRows[5].left.size() + halfRows[5].right.size(), rows[5].size() + 1);
    EXPECT_EQ(KL::evenHalfWidths(c.kind, 40), c.evenAt40);
  }

  // A row with neither a cut key nor a space bar is cut after its first half.
  const std::vector<KeyRow> plain{
      {KeyDef("a", 1, KeyAction::Code{0}), KeyDef("b", 1, KeyAction::Code{11}), KeyDef("c", 1, KeyAction::Code{8})},
      {}};
  const auto cut = KL::halves(plain);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].left.size(), 1u);
  EXPECT_EQ(cut[0].right.size(), 2u);
  EXPECT_EQ(cut[1], KL::HalfRow{});
}

}  // namespace keyboard_layouts_test
}  // namespace tavrin
