#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/keyboard/flick_keyboard.h"
#include "device/keyboard/mode_rows.h"
#include "device/keyboard/panel_placement.h"

namespace tavrin {
namespace panel_placement_test {

namespace KL = KeyboardLayouts;

constexpr double kTolerance = 1e-9;

void expectFrame(const Rect& frame, double x, double y, double width, double height) {
  EXPECT_NEAR(frame.x, x, kTolerance);
  EXPECT_NEAR(frame.y, y, kTolerance);
  EXPECT_NEAR(frame.width, width, kTolerance);
  EXPECT_NEAR(frame.height, height, kTolerance);
}

std::vector<std::string> labels(const KeyRow& row) {
  std::vector<std::string> result;
  for (const auto& key : row) result.push_back(key.label);
  return result;
}

std::vector<std::string> labels(const std::vector<PlacedKey>& keys) {
  std::vector<std::string> result;
  for (const auto& key : keys) result.push_back(key.def.label);
  return result;
}

std::vector<double> widths(const KeyRow& row) {
  std::vector<double> result;
  for (const auto& key : row) result.push_back(key.width);
  return result;
}

const PlacedKey* labelled(const std::vector<PlacedKey>& keys, const std::string& label) {
  const auto found =
      std::find_if(keys.begin(), keys.end(), [&](const PlacedKey& key) { return key.def.label == label; });
  return found == keys.end() ? nullptr : &*found;
}

bool anySpacer(const std::vector<PlacedKey>& keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [](const PlacedKey& key) { return key.def.action.is<KeyAction::Spacer>(); });
}

ShortcutButton keysButton(std::string title, uint16_t code, Modifiers modifiers) {
  return ShortcutButton{Uuid{}, std::move(title), ShortcutButton::Keys{code, modifiers}};
}

std::vector<ShortcutButton> buttons(size_t count) {
  std::vector<ShortcutButton> result;
  for (size_t i = 0; i < count; ++i) result.push_back(keysButton("b" + std::to_string(i), 8, Modifiers::command));
  return result;
}

TEST(PlaceRows, SharesEachRowByWidthAndCapsTheHeight) {
  const auto placed =
      KL::placeRows({{KeyDef("a", 1, KeyAction::Spacer{}), KeyDef("b", 3, KeyAction::Spacer{})}}, 42, Size{216, 100});
  ASSERT_EQ(placed.size(), 2u);
  expectFrame(placed[0].frame, 8, 8, 48.75, 42);
  expectFrame(placed[1].frame, 61.75, 8, 146.25, 42);

  // Too low for the padding: rows of no height, still 5 points apart; an
  // empty row places nothing but takes its place.
  const KeyRow one{KeyDef("k", 1, KeyAction::Spacer{})};
  const auto low = KL::placeRows({one, {}, one}, 42, Size{100, 10});
  ASSERT_EQ(low.size(), 2u);
  expectFrame(low[0].frame, 8, 8, 84, 0);
  expectFrame(low[1].frame, 8, 18, 84, 0);
  EXPECT_TRUE(KL::placeRows({}, 42, Size{100, 100}).empty());
}

TEST(LargeRows, PagesAndTheDeveloperRow) {
  for (const auto page : allCases<KeyPage>()) {
    for (const bool dev : {false, true}) {
      const auto& rows = KL::largeRows(page, dev);
      ASSERT_EQ(rows.size(), dev ? 5u : 4u);
      for (const auto& row : rows) {
        double units = 0;
        for (const auto& key : row) units += key.width;
        EXPECT_NEAR(units, 10, 1e-9) << rawValue(page) << " row " << row.front().label;
      }
      EXPECT_EQ(rows.back().front().label, page == KeyPage::code ? "fn" : "abc");
    }
  }
  const auto& dev = KL::largeRows(KeyPage::code, true);
  EXPECT_EQ(dev.front(), KL::devRow());
  EXPECT_EQ(labels(dev.back()), (std::vector<std::string>{"fn", "あ/A", "⌘", "空白", "改行"}));
  EXPECT_EQ(widths(dev.back()), (std::vector<double>{1.1, 1.1, 1.1, 5.3, 1.4}));
  const auto& plain = KL::largeRows(KeyPage::code, false);
  EXPECT_EQ(labels(plain.back()), (std::vector<std::string>{"fn", "あ/A", "⌘", "", "矢印", "⏎"}));
  EXPECT_EQ(widths(plain.back()), (std::vector<double>{1.1, 1.1, 1.1, 3.5, 1.8, 1.4}));
  EXPECT_TRUE(plain.back()[3].action.isSpace());
  EXPECT_EQ(plain.back()[4], KL::arrowKey(1.8));

  // The letters carry their second characters; the numbers page none.
  EXPECT_EQ(plain[0][0].down, "1");
  EXPECT_EQ(plain[0][9].down, "0");
  EXPECT_EQ(plain[1][1].label, "a");
  EXPECT_EQ(plain[1][1].down, "@");
  EXPECT_EQ(plain[1][9].down, "\"");
  EXPECT_EQ(plain[2][7].label, "m");
  EXPECT_EQ(plain[2][7].down, ":");
  EXPECT_EQ(plain[2][7].action, KeyAction(KeyAction::Code{46, true}));
  EXPECT_EQ(KL::largeRows(KeyPage::codeNumbers, false)[0][0].down, std::nullopt);
  EXPECT_EQ(KL::largeRows(KeyPage::codeMore, false)[2][0].action, KeyAction(KeyAction::Page{KeyPage::codeNumbers}));
}

struct ShortcutCase {
  const char* name;
  size_t buttons;
  int columns;
  int limit;
  std::vector<std::vector<std::string>> rows;
};

TEST(ShortcutRows, GridWithAddKeyAndSpacers) {
  const std::vector<ShortcutCase> cases{
      {"five in four columns", 5, 4, 16, {{"b0", "b1", "b2", "b3"}, {"b4", "＋", "", ""}}},
      {"three fill no single row", 3, 4, 16, {{"b0", "b1", "b2", "＋"}}},
      {"none leaves the add key", 0, 4, 16, {{"＋"}}},
      {"full list has no add key",
       16,
       8,
       16,
       {{"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7"}, {"b8", "b9", "b10", "b11", "b12", "b13", "b14", "b15"}}},
      {"limit past 16",
       17,
       16,
       20,
       {{"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8", "b9", "b10", "b11", "b12", "b13", "b14", "b15"}}},
      {"limit reached", 5, 4, 2, {{"b0", "b1"}}},
      {"limit 0", 5, 4, 0, {}},
      {"negative limit", 5, 4, -1, {}},
      {"no columns", 5, 0, 16, {}},
      {"negative columns", 5, -3, 16, {}},
  };
  for (const auto& c : cases) {
    const auto rows = KL::shortcutRows(buttons(c.buttons), c.columns, c.limit);
    std::vector<std::vector<std::string>> got;
    for (const auto& row : rows) got.push_back(labels(row));
    EXPECT_EQ(got, c.rows) << c.name;
  }
  const auto rows = KL::shortcutRows(buttons(5), 4, 16);
  EXPECT_EQ(rows[0][2].action, KeyAction(KeyAction::Shortcut{2}));
  EXPECT_EQ(rows[1][1], KeyDef("＋", "追加", 1, KeyAction::AddShortcut{}));
  EXPECT_TRUE(rows[1][3].action.is<KeyAction::Spacer>());
}

TEST(ShortcutRows, SecondLineOnlyWhenTheTitleDiffers) {
  const std::vector<ShortcutButton> list{
      keysButton("⌘C", 8, Modifiers::command),
      keysButton("⌘c", 8, Modifiers::command),
      keysButton("コピー", 8, Modifiers::command),
      ShortcutButton{Uuid{}, "Mission Control", ShortcutButton::System{SystemAction::missionControl}},
  };
  const auto rows = KL::shortcutRows(list, 4, 16);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].shifted, std::nullopt);
  EXPECT_EQ(rows[0][1].shifted, "⌘C");
  EXPECT_EQ(rows[0][2].shifted, "⌘C");
  EXPECT_EQ(rows[0][3].shifted, std::nullopt);

  const auto& builtIn = KL::shortcutRows();
  ASSERT_EQ(builtIn.size(), 4u);
  EXPECT_EQ(builtIn[0][0].label, ShortcutButton::defaults()[0].title);
  EXPECT_EQ(builtIn[1][3].shifted, "⌘Space");
}

KL::Placement panel(PanelMode mode, Size size = Size{390, 277}) {
  KL::Placement placement;
  placement.mode = mode;
  placement.size = size;
  return placement;
}

TEST(PanelPlacement, LargeDropsItsSpacersButKeepsTheirRoom) {
  auto large = panel(PanelMode::large, Size{390, 239});
  const auto keys = KL::place(large);
  EXPECT_FALSE(anySpacer(keys));
  EXPECT_EQ(keys.size(), 10u + 9 + 9 + 6);
  const auto* a = labelled(keys, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(a->frame.x, 29.2, kTolerance);
  EXPECT_NEAR(a->frame.height, 52, kTolerance);

  // The developer row follows the window unless asked for.
  large.window = true;
  EXPECT_NE(labelled(KL::place(large), "⇧改行"), nullptr);
  large.devRow = false;
  EXPECT_EQ(labelled(KL::place(large), "⇧改行"), nullptr);
  large.window = false;
  large.devRow = true;
  EXPECT_NE(labelled(KL::place(large), "空白"), nullptr);
}

TEST(PanelPlacement, SwapInPanelsPlaceNothing) {
  for (const auto mode : {PanelMode::shelf, PanelMode::draft}) {
    auto placement = panel(mode);
    placement.shortcuts = buttons(4);
    placement.window = true;
    placement.screenSharing = true;
    EXPECT_TRUE(KL::place(placement).empty()) << rawValue(mode);
  }
}

TEST(PanelPlacement, InputSwitchUnderScreenSharing) {
  for (const auto mode : {PanelMode::macbook, PanelMode::split}) {
    auto jis = panel(mode, Size{844, 300});
    jis.layout = KeyboardLayoutKind::jis;
    if (mode == PanelMode::split) {
      jis.splitX = 422;
      jis.halvesGap = 40;
    }
    const auto plain = KL::place(jis);
    jis.screenSharing = true;
    const auto shared = KL::place(jis);
    ASSERT_EQ(plain.size(), shared.size());
    int replaced = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(plain[i].frame, shared[i].frame);
      const auto code = plain[i].def.action.as<KeyAction::Code>();
      if (code && !code->repeats && (code->code == 102 || code->code == 104)) {
        ++replaced;
        EXPECT_EQ(shared[i].def, KeyDef("あ / A", plain[i].def.width, KL::inputSourceToggle()));
        EXPECT_EQ(KL::inputSourceToggle(), KeyAction(KeyAction::Combo{49, Modifiers::control}));
      } else {
        EXPECT_EQ(plain[i].def, shared[i].def);
      }
    }
    EXPECT_EQ(replaced, 2) << "英数 and かな, " << rawValue(mode);
    EXPECT_NE(labelled(plain, "英数"), nullptr);
    EXPECT_NE(labelled(plain, "かな"), nullptr);
  }
}

TEST(PanelPlacement, TrackpadStripAndPadRow) {
  auto trackpad = panel(PanelMode::trackpad, Size{390, 60});
  trackpad.screenSharing = true;
  const auto strip = KL::place(trackpad);
  EXPECT_EQ(labels(strip), labels(KL::stripRow()));
  ASSERT_NE(labelled(strip, "あ"), nullptr);
  EXPECT_TRUE(labelled(strip, "あ")->def.action.is<KeyAction::PhoneKeyboard>());
  EXPECT_NEAR(strip[0].frame.height, 44, kTolerance);

  trackpad.window = true;
  trackpad.size = Size{390, 100};
  const auto pad = KL::place(trackpad);
  EXPECT_EQ(labels(pad), labels(KL::padModsRow()));
  EXPECT_NEAR(pad[0].frame.height, 56, kTolerance);

  // A pad row of the app's own gets the input switch too; its spacers stay.
  trackpad.padRow = KeyRow{KeyDef("英数", 1, KeyAction::Code{102, false}), KeyDef("", 1, KeyAction::Spacer{}),
                           KeyDef("⌫", 1, KeyAction::Code{51, true})};
  const auto own = KL::place(trackpad);
  EXPECT_EQ(labels(own), (std::vector<std::string>{"あ / A", "", "⌫"}));
  trackpad.screenSharing = false;
  EXPECT_EQ(labels(KL::place(trackpad)), (std::vector<std::string>{"英数", "", "⌫"}));
}

TEST(PanelPlacement, SwapsChangeTheKeysTheyName) {
  auto macbook = panel(PanelMode::macbook, Size{844, 300});
  const auto plain = KL::place(macbook);
  macbook.swaps = KL::swaps(QuickSwap::capsToControl);
  const auto swapped = KL::place(macbook);
  ASSERT_EQ(plain.size(), swapped.size());
  size_t changed = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (plain[i].def == swapped[i].def) continue;
    ++changed;
    EXPECT_TRUE(plain[i].def.action.is<KeyAction::CapsLock>());
    EXPECT_EQ(swapped[i].def.action, KeyAction(KeyAction::Modifier{ModifierKey::control, 59}));
  }
  EXPECT_EQ(changed, 1u);
}

TEST(PanelPlacement, ShortcutGridIsUncappedAndDropsItsSpacers) {
  auto grid = panel(PanelMode::shortcuts, Size{390, 400});
  grid.shortcuts = buttons(5);
  const auto keys = KL::place(grid);
  EXPECT_EQ(labels(keys), (std::vector<std::string>{"b0", "b1", "b2", "b3", "b4", "＋"}));
  EXPECT_NEAR(keys[0].frame.height, (400 - 16 - 5) / 2.0, kTolerance);
  EXPECT_NEAR(keys[4].frame.width, keys[0].frame.width, kTolerance) << "the spacers kept their room";

  grid.shortcutColumns = 0;
  EXPECT_TRUE(KL::place(grid).empty());
  grid.shortcutColumns = 4;
  grid.shortcutLimit = -1;
  EXPECT_TRUE(KL::place(grid).empty());
}

TEST(PanelPlacement, FlickSitsUnderItsPreviewStrip) {
  auto flick = panel(PanelMode::flick, Size{390, 241});
  const auto keys = KL::place(flick);
  ASSERT_EQ(keys.size(), 19u);
  EXPECT_NEAR(keys[0].frame.y, 8 + 26, kTolerance);
  EXPECT_NEAR(keys[0].frame.height, 46, kTolerance);
  EXPECT_EQ(keys[5].def.label, "英数");

  flick.screenSharing = true;
  flick.rowLimit = 30;
  flick.flickPage = FlickPage::numbers;
  const auto shared = KL::place(flick);
  EXPECT_EQ(shared[5].def.label, "あ / A");
  EXPECT_EQ(shared[1].def.label, "1");
  EXPECT_NEAR(shared[0].frame.height, 30, kTolerance);

  // Lower than the strip: rows of no height below it.
  flick.size = Size{390, 10};
  for (const auto& key : KL::place(flick)) EXPECT_GE(key.frame.y, 26);
}

}  // namespace panel_placement_test
}  // namespace tavrin
