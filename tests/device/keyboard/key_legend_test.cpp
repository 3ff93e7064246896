#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "device/keyboard/key_legend.h"
#include "device/keyboard/keyboard_layouts.h"

namespace tavrin {
namespace key_legend_test {

using Side = KeyLegend::Side;

const KeyDef& findKey(KeyboardLayoutKind kind, const std::function<bool(const KeyDef&)>& match) {
  for (const auto& row : KeyboardLayouts::rows(kind)) {
    for (const auto& key : row) {
      if (match(key)) return key;
    }
  }
  ADD_FAILURE() << "no such key";
  static const KeyDef none;
  return none;
}

std::function<bool(const KeyDef&)> labelled(std::string label) {
  return [label](const KeyDef& key) { return key.label == label; };
}

std::function<bool(const KeyDef&)> labelledWithCode(std::string label, uint16_t code) {
  return [label, code](const KeyDef& key) {
    if (key.label != label) return false;
    if (const auto* modifier = key.action.as<KeyAction::Modifier>()) return modifier->code == code;
    return key.action.keyCode() == code;
  };
}

TEST(KeyLegend, LegendsOfTheRealRows) {
  constexpr auto us = KeyboardLayoutKind::us;
  constexpr auto jis = KeyboardLayoutKind::jis;
  struct Case {
    const char* name;
    KeyboardLayoutKind kind;
    std::function<bool(const KeyDef&)> key;
    KeyLegend legend;
  };
  const Case cases[] = {
      {"US return", us, labelled("return"), KeyLegend::Corner{"⏎", Side::right}},
      {"JIS return", jis, labelled("⏎"), KeyLegend::Corner{"⏎", Side::right}},
      {"JIS lower return part", jis, labelledWithCode("", 36), KeyLegend::Center{""}},
      {"tab", us, labelled("tab"), KeyLegend::Corner{"⇥", Side::left}},
      {"delete", jis, labelled("delete"), KeyLegend::Corner{"⌫", Side::right}},
      {"caps", us, labelled("caps"), KeyLegend::Corner{"⇪", Side::left}},
      {"esc", us, labelled("esc"), KeyLegend::Corner{"esc", Side::left}},
      {"F10", us, labelled("F10"), KeyLegend::Function{"F10"}},
      {"left command", us, labelledWithCode("⌘", 55), KeyLegend::Modifier{"⌘", "command", Side::left}},
      {"right command", us, labelledWithCode("⌘", 54), KeyLegend::Modifier{"⌘", "command", Side::right}},
      {"left control", jis, labelled("control"), KeyLegend::Modifier{"⌃", "control", Side::left}},
      {"right option", us, labelledWithCode("option", 61), KeyLegend::Modifier{"⌥", "option", Side::right}},
      {"left shift", us, labelledWithCode("shift", 56), KeyLegend::Corner{"⇧", Side::left}},
      {"right shift", jis, labelledWithCode("shift", 60), KeyLegend::Corner{"⇧", Side::right}},
      {"US 1", us, labelled("1"), KeyLegend::Pair{"!", "1"}},
      {"JIS 0", jis, labelled("0"), KeyLegend::Center{"0"}},
      {"Q", jis, labelled("Q"), KeyLegend::Center{"Q"}},
      {"space bar", us, labelledWithCode("", 49), KeyLegend::Center{""}},
      {"英数", jis, labelled("英数"), KeyLegend::Center{"英数"}},
      {"globe", jis, labelled("🌐"), KeyLegend::Symbol{"globe", Side::left}},
      {"settings", us, labelled("\u2699\uFE0E"), KeyLegend::Settings{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyLegend::legend(findKey(c.kind, c.key)), c.legend) << c.name;
  }
}

TEST(KeyLegend, KeysOutsideTheRows) {
  // An escape key with another label, a modifier of another label, a code
  // key with a shifted text: the later rules.
  EXPECT_EQ(KeyLegend::legend(KeyDef("Esc", 1, KeyAction::Code{53})), KeyLegend(KeyLegend::Center{"Esc"}));
  EXPECT_EQ(KeyLegend::legend(KeyDef("Shift", 1, KeyAction::Modifier{ModifierKey::shift, 60})),
            KeyLegend(KeyLegend::Corner{"⇧", Side::right}));
  EXPECT_EQ(KeyLegend::legend(KeyDef("fn", 1, KeyAction::Modifier{ModifierKey::control, 62})),
            KeyLegend(KeyLegend::Corner{"fn", Side::right}));
  EXPECT_EQ(KeyLegend::legend(KeyDef("a", "A", 1, KeyAction::Character{"a"})), KeyLegend(KeyLegend::Pair{"A", "a"}));
  EXPECT_EQ(KeyLegend::legend(KeyDef("F3", 1, KeyAction::Code{99, true})), KeyLegend(KeyLegend::Function{"F3"}));
}

TEST(KeyLegend, HomeBump) {
  for (const char* label : {"F", "J"}) EXPECT_TRUE(KeyLegend::hasHomeBump(KeyDef(label, 1, KeyAction::Code{3})));
  for (const char* label : {"f", "K", "j", ""}) {
    EXPECT_FALSE(KeyLegend::hasHomeBump(KeyDef(label, 1, KeyAction::Code{3}))) << label;
  }
}

}  // namespace key_legend_test
}  // namespace tavrin
