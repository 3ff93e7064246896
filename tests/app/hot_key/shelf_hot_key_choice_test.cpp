#include "app/hot_key/shelf_hot_key_choice.h"

#include <gtest/gtest.h>

#include "hostkit/api/settings_catalogue.h"
#include "platform/fake/defaults.h"
#include "platform/fake/key_layout.h"
#include "platform/input_event.h"

namespace qel::app {
namespace shelf_hot_key_choice_test {

using Choice = ShelfHotKeyChoice;

TEST(ShelfHotKeyChoice, StoredAndShownForms) {
  const Choice optionCommandK{40, Choice::option | Choice::command, "K"};
  const struct {
    Choice choice;
    std::string text;
    std::string title;
  } cases[] = {
      {Choice::defaultChoice(), "9:6144:V", "Ctrl+Alt+V"},
      {Choice::off(), "off", "使わない"},
      {optionCommandK, "40:2304:K", "Alt+Super+K"},
      {{40, 0x1000 | 0x800 | 0x200 | 0x100, "K"}, "40:6912:K", "Ctrl+Alt+Shift+Super+K"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(each.choice.text(), each.text);
    EXPECT_EQ(each.choice.title(), each.title);
    EXPECT_EQ(Choice::parse(each.text), each.choice) << each.text;
  }
  EXPECT_NE(Choice::defaultChoice(), (Choice{9, 6144, "v"}));
  EXPECT_NE(Choice::off(), (Choice{0, 0, ""}));
}

TEST(ShelfHotKeyChoice, ParsingKeepsTheRestAsTheKeyNameAndRefusesEverythingElse) {
  EXPECT_EQ(Choice::parse("41:2304::"), (Choice{41, 2304, ":"}));
  EXPECT_EQ(Choice::parse("41:2304:"), (Choice{41, 2304, ""}));
  EXPECT_EQ(Choice::parse("4294967295:0:A"), (Choice{4294967295u, 0, "A"}));
  for (const char* bad :
       {"9:6144", "x:6144:V", ":6144:V", "9::V", "4294967296:0:A", "9:+6144:V", "-1:0:A", " 9:0:A", "", "OFF", "9"})
    EXPECT_EQ(Choice::parse(bad), std::nullopt) << bad;
}

TEST(ShelfHotKeyChoice, TheSavedChoiceReadsTheNewerTextThenTheOlderWord) {
  const struct {
    std::optional<std::string> combo;
    std::optional<std::string> older;
    Choice expected;
  } cases[] = {
      {std::nullopt, std::nullopt, Choice::defaultChoice()},
      {std::nullopt, "optionCommandV", {9, 2304, "V"}},
      {std::nullopt, "commandShiftV", {9, 768, "V"}},
      {std::nullopt, "controlCommandV", {9, 4352, "V"}},
      {std::nullopt, "off", Choice::off()},
      {std::nullopt, "shiftV", Choice::defaultChoice()},
      {"off", "optionCommandV", Choice::off()},
      {"40:2304:K", std::nullopt, {40, 2304, "K"}},
      // The newer text, even one that does not parse, hides the older word.
      {"9:6144", "optionCommandV", Choice::defaultChoice()},
      {"x:6144:V", std::nullopt, Choice::defaultChoice()},
      {":6144:V", std::nullopt, Choice::defaultChoice()},
      {"4294967296:0:A", std::nullopt, Choice::defaultChoice()},
  };
  for (const auto& each : cases) {
    platform::fake::Defaults defaults;
    if (each.combo) defaults.set(settings::shelfHotKeyCombo.key, *each.combo);
    if (each.older) defaults.set(settings::shelfHotKey.key, *each.older);
    EXPECT_EQ(Choice::saved(&defaults), each.expected) << each.combo.value_or("-") << " " << each.older.value_or("-");
    // What does not parse stays stored as it was.
    EXPECT_EQ(settings::shelfHotKeyCombo.read(&defaults), each.combo);
  }
  EXPECT_EQ(Choice::saved(nullptr), Choice::defaultChoice());
  platform::fake::Defaults wrongType;
  wrongType.set(settings::shelfHotKeyCombo.key, int64_t{9});
  EXPECT_EQ(Choice::saved(&wrongType), Choice::defaultChoice());
}

TEST(ShelfHotKeyChoice, RecordingNeedsCommandOptionOrControlAndNamesTheKey) {
  namespace flag = platform::flag;
  platform::fake::KeyLayout layout;
  layout.setCharacter(0, "a");
  layout.setCharacter(40, "k");
  const struct {
    KeyDown key;
    std::optional<Choice> expected;
    std::string title;
  } cases[] = {
      {{0, flag::shift, "A"}, std::nullopt, ""},
      {{0, 0, "a"}, std::nullopt, ""},
      {{0, flag::alphaShift | flag::secondaryFn, "a"}, std::nullopt, ""},
      {{0, flag::control | flag::shift | flag::leftShift, "a"}, Choice{0, 4608, "A"}, "Ctrl+Shift+A"},
      {{40, flag::command | flag::option | flag::control | flag::shift | flag::alphaShift, "k"},
       Choice{40, 6912, "K"},
       "Ctrl+Alt+Shift+Super+K"},
      {{49, flag::option, " "}, Choice{49, 2048, "Space"}, "Alt+Space"},
      {{36, flag::command, "\r"}, Choice{36, 256, "↩"}, "Super+↩"},
  };
  for (const auto& each : cases) {
    const auto recorded = Choice::recorded(each.key, &layout);
    EXPECT_EQ(recorded, each.expected) << each.key.keyCode << " " << each.key.flags;
    EXPECT_EQ(recorded ? recorded->title() : "", each.title);
  }
}

TEST(ShelfHotKeyChoice, TheKeyNameFallsBackFromTheLayoutToTheCharactersToAQuestionMark) {
  platform::fake::KeyLayout layout;
  layout.setCharacter(12, "ä");
  layout.setCharacter(13, " ");  // white space only: not a name
  layout.setCharacter(14, "");
  const struct {
    KeyDown key;
    platform::KeyLayout* layout;
    std::string name;
  } cases[] = {
      {{12, 0, "q"}, &layout, "Ä"},  {{13, 0, "w"}, &layout, "W"}, {{14, 0, "é"}, &layout, "É"},
      {{15, 0, "r"}, &layout, "R"},  {{15, 0, ""}, &layout, "?"},  {{12, 0, "q"}, nullptr, "Q"},
      {{48, 0, "\t"}, &layout, "⇥"}, {{123, 0, ""}, nullptr, "←"}, {{126, 0, ""}, nullptr, "↑"},
  };
  for (const auto& each : cases) EXPECT_EQ(Choice::nameOfKey(each.key, each.layout), each.name) << each.key.keyCode;
}

}  // namespace shelf_hot_key_choice_test
}  // namespace qel::app
