#pragma once

// What a tap on an on-screen key does. Key codes are Mac virtual key codes,
// whatever the remote machine.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/input_vocabulary.h"
#include "core/modifiers.h"
#include "device/keyboard/flick_key.h"
#include "device/keyboard/key_page.h"
#include "device/keyboard/modifier_key.h"

namespace tavrin {

// The cases, one struct each; `KeyAction::Code` and so on name them.
namespace key_actions {

// The key with this code; `repeats` tells whether holding it repeats it.
struct Code {
  uint16_t code = 0;
  bool repeats = true;
  bool operator==(const Code&) const = default;
};

// A modifier key, with the code of its left or right instance.
struct Modifier {
  ModifierKey key = ModifierKey::shift;
  uint16_t code = 0;
  bool operator==(const Modifier&) const = default;
};

struct Character {
  std::string text;
  bool operator==(const Character&) const = default;
};

// A key code pressed together with modifiers.
struct Combo {
  uint16_t code = 0;
  Modifiers modifiers{};
  bool operator==(const Combo&) const = default;
};

struct System {
  SystemAction action = SystemAction::missionControl;
  bool operator==(const System&) const = default;
};

// Switches the page of the keyboard of large keys.
struct Page {
  KeyPage page = KeyPage::code;
  bool operator==(const Page&) const = default;
};

// The shortcut button with this index.
struct Shortcut {
  int index = 0;
  bool operator==(const Shortcut&) const = default;
};

struct Flick {
  FlickKey key{};
  bool operator==(const Flick&) const = default;
};

// Switches the page of the flick keyboard.
struct FlickPageSwitch {
  FlickPage page = FlickPage::kana;
  bool operator==(const FlickPageSwitch&) const = default;
};

// The cases without payload; the keyboards that place them give their effect.
struct CapsLock {
  bool operator==(const CapsLock&) const = default;
};
struct PhoneKeyboard {
  bool operator==(const PhoneKeyboard&) const = default;
};
struct InputSource {
  bool operator==(const InputSource&) const = default;
};
struct Settings {
  bool operator==(const Settings&) const = default;
};
struct AddShortcut {
  bool operator==(const AddShortcut&) const = default;
};
// An empty place, dropped after placing.
struct Spacer {
  bool operator==(const Spacer&) const = default;
};
struct KanaVariant {
  bool operator==(const KanaVariant&) const = default;
};
struct FlickAdvance {
  bool operator==(const FlickAdvance&) const = default;
};
struct ArrowFlick {
  bool operator==(const ArrowFlick&) const = default;
};

}  // namespace key_actions

struct KeyAction {
  using Code = key_actions::Code;
  using Modifier = key_actions::Modifier;
  using Character = key_actions::Character;
  using Combo = key_actions::Combo;
  using System = key_actions::System;
  using Page = key_actions::Page;
  using Shortcut = key_actions::Shortcut;
  using Flick = key_actions::Flick;
  using FlickPage = key_actions::FlickPageSwitch;
  using CapsLock = key_actions::CapsLock;
  using PhoneKeyboard = key_actions::PhoneKeyboard;
  using InputSource = key_actions::InputSource;
  using Settings = key_actions::Settings;
  using AddShortcut = key_actions::AddShortcut;
  using Spacer = key_actions::Spacer;
  using KanaVariant = key_actions::KanaVariant;
  using FlickAdvance = key_actions::FlickAdvance;
  using ArrowFlick = key_actions::ArrowFlick;

  using Case =
      std::variant<Code, Modifier, Character, Combo, System, Page, Shortcut, Flick, FlickPage, CapsLock, PhoneKeyboard,
                   InputSource, Settings, AddShortcut, Spacer, KanaVariant, FlickAdvance, ArrowFlick>;

  Case value{};

  KeyAction() = default;
  template <class T>
  requires std::is_constructible_v<Case, T&&> KeyAction(T&& action) : value(std::forward<T>(action)) {}

  // The case as `T`, or null when it is another one.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  // The key code of a `code` action, or nothing.
  std::optional<uint16_t> keyCode() const {
    if (const auto* code = as<Code>()) return code->code;
    return std::nullopt;
  }

  // A repeating space bar: what cuts a row in two and takes a row's slack.
  bool isSpace() const {
    const auto* code = as<Code>();
    return code && code->code == 49 && code->repeats;
  }

  bool operator==(const KeyAction&) const = default;
};

}  // namespace tavrin
