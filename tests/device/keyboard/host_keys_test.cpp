#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/keyboard/host_keys.h"
#include "device/keyboard/shortcut_keys.h"
#include "device/keyboard/system_action_title.h"

namespace tavrin {
namespace host_keys_test {

const Modifiers none{};
const Modifiers shift = Modifiers::shift;
const Modifiers control = Modifiers::control;
const Modifiers option = Modifiers::option;
const Modifiers command = Modifiers::command;
const Modifiers function = Modifiers::function;

const HostKeys windows{HostOS::windows, PCKeyStyle::pc};
const HostKeys linux{HostOS::linux, PCKeyStyle::pc};
const HostKeys windowsMacLike{HostOS::windows, PCKeyStyle::macLike};
const HostKeys linuxMacLike{HostOS::linux, PCKeyStyle::macLike};

std::string name(const HostKeys& host) {
  return std::string(rawValue(host.os)) + "/" + std::string(rawValue(host.style));
}

struct TranslateCase {
  MappedKey mac;
  MappedKey onWindows;
  MappedKey onLinux;
};

TEST(HostKeys, TranslateMacShortcuts) {
  const std::vector<TranslateCase> cases{
      {{8, command}, {8, control}, {8, control}},                   // ⌘C
      {{6, command | shift}, {16, control}, {6, control | shift}},  // ⇧⌘Z
      {{6, command}, {6, control}, {6, control}},                   // ⌘Z
      {{49, command}, {53, control}, {122, option}},                // ⌘space
      {{49, command | shift}, {53, control}, {122, option}},        // shift dropped
      {{49, control}, {240, none}, {49, command}},                  // ⌃space
      {{49, control | shift}, {240, none}, {49, command | shift}},
      {{12, command}, {118, option}, {118, option}},                        // ⌘Q
      {{48, command | shift}, {48, option | shift}, {48, option | shift}},  // ⇧⌘tab
      {{123, command | shift}, {115, shift}, {115, shift}},                 // ⇧⌘←
      {{124, command}, {119, none}, {119, none}},
      {{125, command}, {119, control}, {119, control}},
      {{126, command | shift}, {115, control | shift}, {115, control | shift}},
      {{123, option | shift}, {123, control | shift}, {123, control | shift}},  // ⌥⇧←
      {{124, option}, {124, control}, {124, control}},
      {{51, option | shift}, {51, control}, {51, control}},                         // ⌥⌫
      {{123, command | option}, {123, control | option}, {123, control | option}},  // no row: swapped
      {{123, command | function}, {123, control | function}, {123, control | function}},
      {{49, none}, {49, none}, {49, none}},
      {{0, control | command}, {0, control | command}, {0, control | command}},
  };
  for (const auto& c : cases) {
    const auto text = ShortcutKeys::describe(c.mac.code, c.mac.modifiers);
    EXPECT_EQ(windows.translate(c.mac.code, c.mac.modifiers), c.onWindows) << text;
    EXPECT_EQ(windowsMacLike.translate(c.mac.code, c.mac.modifiers), c.onWindows) << text;
    EXPECT_EQ(linux.translate(c.mac.code, c.mac.modifiers), c.onLinux) << text;
    EXPECT_EQ(HostKeys::mac.translate(c.mac.code, c.mac.modifiers), c.mac) << text;
  }
}

TEST(HostKeys, DescribeAndHardware) {
  struct Case {
    HostKeys host;
    uint16_t code;
    Modifiers modifiers;
    std::string text;
  };
  const std::vector<Case> cases{
      {linux, 6, control | shift, "Ctrl+Shift+Z"},
      {linuxMacLike, 6, control | shift, "⌃⇧Z"},
      {HostKeys::mac, 6, control | shift, "⌃⇧Z"},
      {windows, 8, command | option | function, "⊞+Alt+C"},
      {linux, 8, command, "super+C"},
      {windows, 55, none, "⊞"},
      {linux, 54, shift, "Shift+super"},
      {windows, 240, none, "半角/全角"},
      {windows, 117, control | command | option | shift, "Ctrl+⊞+Alt+Shift+⌦"},
      {windows, 200, none, "key 200"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.host.describe(c.code, c.modifiers), c.text) << name(c.host);

  for (const auto& host : {windowsMacLike, linuxMacLike}) {
    EXPECT_EQ(host.hardware(control | shift), command | shift);
    EXPECT_EQ(host.hardware(command | option | function), control | option | function);
    EXPECT_EQ(host.hardware(control | command), control | command);
    const std::vector<std::pair<uint16_t, uint16_t>> codes{{54, 62}, {55, 59}, {59, 55}, {62, 54}, {58, 58}, {0, 0}};
    for (const auto& [from, to] : codes) EXPECT_EQ(host.hardware(from), to) << name(host) << " " << from;
  }
  for (const auto& host : {windows, linux, HostKeys::mac, HostKeys{HostOS::mac, PCKeyStyle::macLike}}) {
    EXPECT_EQ(host.hardware(control | shift), control | shift) << name(host);
    EXPECT_EQ(host.hardware(uint16_t{55}), 55) << name(host);
  }
  EXPECT_TRUE(windows.printsPCKeys());
  EXPECT_FALSE(windowsMacLike.printsPCKeys());
  EXPECT_FALSE(HostKeys::mac.printsPCKeys());
  EXPECT_EQ(fromRawValue<PCKeyStyle>("macLike"), PCKeyStyle::macLike);
  EXPECT_EQ(fromRawValue<PCKeyStyle>("PC"), std::nullopt);
}

TEST(HostKeys, SystemActions) {
  struct Case {
    SystemAction action;
    std::string windowsTitle;
    std::string linuxTitle;
    std::optional<MappedKey> windowsKeys;
    std::optional<MappedKey> linuxKeys;
  };
  const std::vector<Case> cases{
      {SystemAction::missionControl, "タスクビュー", "アクティビティ", MappedKey{48, command}, MappedKey{122, option}},
      {SystemAction::spaceLeft, "左のデスクトップ", "左のワークスペース", MappedKey{123, control | command},
       MappedKey{116, command}},
      {SystemAction::spaceRight, "右のデスクトップ", "右のワークスペース", MappedKey{124, control | command},
       MappedKey{121, command}},
      {SystemAction::back, "戻る", "戻る", MappedKey{123, option}, MappedKey{123, option}},
      {SystemAction::forward, "進む", "進む", MappedKey{124, option}, MappedKey{124, option}},
      {SystemAction::apps, "アプリの一覧", "アプリの一覧", MappedKey{53, control}, MappedKey{0, command}},
      {SystemAction::showDesktop, "デスクトップを表示", "デスクトップを表示", MappedKey{2, command},
       MappedKey{2, command}},
      {SystemAction::lock, "画面をロック", "画面をロック", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto action = rawValue(c.action);
    // Titles and keys follow the system, not the style.
    for (const auto& host : {windows, windowsMacLike}) {
      EXPECT_EQ(host.title(c.action), c.windowsTitle) << action;
      EXPECT_EQ(host.keys(c.action), c.windowsKeys) << action;
    }
    for (const auto& host : {linux, linuxMacLike}) {
      EXPECT_EQ(host.title(c.action), c.linuxTitle) << action;
      EXPECT_EQ(host.keys(c.action), c.linuxKeys) << action;
    }
    EXPECT_EQ(HostKeys::mac.title(c.action), title(c.action)) << action;
    EXPECT_EQ(HostKeys::mac.keys(c.action), std::nullopt) << action;
  }
}

KeyDef modifierKey(std::string label, ModifierKey key, uint16_t code) {
  KeyDef def(std::move(label), "shifted", 1.25, KeyAction::Modifier{key, code});
  def.down = "down";
  return def;
}

TEST(HostKeys, AdaptModifierKeys) {
  struct Case {
    HostKeys host;
    bool positional;
    uint16_t code;  // of the left command key's replacement
    ModifierKey key;
    std::string label;
  };
  const std::vector<Case> cases{
      {windows, true, 58, ModifierKey::option, "alt"},      {windows, false, 59, ModifierKey::control, "ctrl"},
      {linux, true, 58, ModifierKey::option, "alt"},        {windowsMacLike, true, 59, ModifierKey::control, "⌘"},
      {linuxMacLike, false, 59, ModifierKey::control, "⌘"},
  };
  const auto leftCommand = modifierKey("⌘", ModifierKey::command, 55);
  for (const auto& c : cases) {
    const auto adapted = c.host.adapt(leftCommand, c.positional);
    EXPECT_EQ(adapted.action, KeyAction(KeyAction::Modifier{c.key, c.code})) << name(c.host);
    EXPECT_EQ(adapted.label, c.label) << name(c.host);
    EXPECT_EQ(adapted.shifted, "shifted");
    EXPECT_EQ(adapted.width, 1.25);
    EXPECT_EQ(adapted.down, std::nullopt);
  }
  // The PC key in the control key's place is its own Windows / Super key.
  const auto control = modifierKey("control", ModifierKey::control, 59);
  EXPECT_EQ(windows.adapt(control, false).label, "⊞");
  EXPECT_EQ(linux.adapt(control, false).label, "super");
  EXPECT_EQ(windows.adapt(control, true).label, "ctrl");
  EXPECT_EQ(windows.adapt(modifierKey("⌘", ModifierKey::command, 54), true).action,
            KeyAction(KeyAction::Modifier{ModifierKey::option, 61}));

  // Unchanged: shift keys, modifier codes without an entry and plain keys on
  // every host, and every key on a Mac.
  const std::vector<KeyDef> kept{modifierKey("shift", ModifierKey::shift, 56),
                                 modifierKey("weird", ModifierKey::command, 99), KeyDef("a", 1, KeyAction::Code{0})};
  for (const auto& key : kept) {
    for (const auto& host : {windows, linux, windowsMacLike, linuxMacLike}) {
      EXPECT_EQ(host.adapt(key, true), key) << name(host) << " " << key.label;
    }
  }
  for (const auto& host : {HostKeys::mac, HostKeys{HostOS::mac, PCKeyStyle::macLike}}) {
    EXPECT_EQ(host.adapt(leftCommand, true), leftCommand);
    EXPECT_EQ(host.adapt(control, false), control);
  }
}

TEST(HostKeys, AdaptSystemAndComboKeys) {
  const KeyDef missionControl("Mission Control", 1, KeyAction::System{SystemAction::missionControl});
  EXPECT_EQ(windows.adapt(missionControl, false).label, "タスクビュー");
  EXPECT_EQ(linuxMacLike.adapt(missionControl, false).label, "アクティビティ");
  EXPECT_EQ(linux.adapt(missionControl, false).action, missionControl.action);
  const KeyDef ownLabel("MC", 1, KeyAction::System{SystemAction::missionControl});
  EXPECT_EQ(windows.adapt(ownLabel, false), ownLabel);

  const KeyDef redo("⇧⌘Z", 1, KeyAction::Combo{6, command | shift});
  const auto adapted = windows.adapt(redo, false);
  EXPECT_EQ(adapted.label, "Ctrl+Y");
  EXPECT_EQ(adapted.action, redo.action) << "the Mac combination is still what is sent";
  EXPECT_EQ(linux.adapt(redo, false).label, "Ctrl+Shift+Z");
  EXPECT_EQ(windowsMacLike.adapt(redo, false), redo);
  const KeyDef named("やり直し", 1, KeyAction::Combo{6, command | shift});
  EXPECT_EQ(windows.adapt(named, false), named);
}

ShortcutButton button(std::string title, ShortcutButton::Command command) {
  return ShortcutButton{Uuid{}, std::move(title), command};
}

TEST(HostKeys, ShortcutButtonTitlesAndHints) {
  struct Case {
    HostKeys host;
    ShortcutButton button;
    std::string title;
    std::optional<std::string> hint;
  };
  const auto spotlight = button("Spotlight", ShortcutButton::Keys{49, command});
  const auto copy = button("コピー", ShortcutButton::Keys{8, command});
  const auto missionControl = button("Mission Control", ShortcutButton::System{SystemAction::missionControl});
  const std::vector<Case> cases{
      {windows, spotlight, "スタート", "Ctrl+esc"},
      {windowsMacLike, spotlight, "スタート", "⌘Space"},
      {linux, spotlight, "アクティビティ", "Alt+F1"},
      {HostKeys::mac, spotlight, "Spotlight", "⌘Space"},
      {windows, button("Spotlight", ShortcutButton::Keys{49, command | shift}), "Spotlight", "Ctrl+esc"},
      {windows, button("Search", ShortcutButton::Keys{49, command}), "Search", "Ctrl+esc"},
      {windows, copy, "コピー", "Ctrl+C"},
      {linux, button("Ctrl+C", ShortcutButton::Keys{8, command}), "Ctrl+C", std::nullopt},
      {linuxMacLike, button("⌘C", ShortcutButton::Keys{8, command}), "⌘C", std::nullopt},
      {windows, missionControl, "タスクビュー", std::nullopt},
      {linux, button("MC", ShortcutButton::System{SystemAction::missionControl}), "MC", std::nullopt},
      {HostKeys::mac, missionControl, "Mission Control", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.host.title(c.button), c.title) << name(c.host) << " " << c.button.title;
    EXPECT_EQ(c.host.hint(c.button), c.hint) << name(c.host) << " " << c.button.title;
  }
}

}  // namespace host_keys_test
}  // namespace tavrin
