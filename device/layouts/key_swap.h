#pragma once

// What a swapped key of a custom layout sends instead of its own key, and how
// a layout's swaps rewrite the keys of a placed keyboard.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/enum_words.h"
#include "core/input_vocabulary.h"
#include "core/modifiers.h"
#include "core/wire_coding.h"
#include "device/keyboard/key_def.h"
#include "device/keyboard/modifier_key.h"

namespace tavrin {

// The cases, one struct each; stored as {"<case>": {payload}}.
namespace key_swaps {

// Sends this Mac virtual key code.
struct Key {
  static constexpr std::string_view wireName = "key";
  uint16_t code = 0;
  bool operator==(const Key&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.code);
  }
};

// Becomes a modifier key of that kind sending `code`.
struct Modifier {
  static constexpr std::string_view wireName = "modifier";
  ModifierKey key = ModifierKey::shift;
  uint16_t code = 0;
  bool operator==(const Modifier&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.key);
    v("code", self.code);
  }
};

struct CapsLock {
  static constexpr std::string_view wireName = "capsLock";
  bool operator==(const CapsLock&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

// The key code with the modifiers held: a shortcut.
struct Combo {
  static constexpr std::string_view wireName = "combo";
  uint16_t code = 0;
  Modifiers modifiers{};
  bool operator==(const Combo&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.code);
    v("_1", self.modifiers);
  }
};

struct System {
  static constexpr std::string_view wireName = "system";
  SystemAction action = SystemAction::missionControl;
  bool operator==(const System&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.action);
  }
};

// A blank key that does nothing.
struct Nothing {
  static constexpr std::string_view wireName = "nothing";
  bool operator==(const Nothing&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

}  // namespace key_swaps

struct KeySwap {
  using Key = key_swaps::Key;
  using Modifier = key_swaps::Modifier;
  using CapsLock = key_swaps::CapsLock;
  using Combo = key_swaps::Combo;
  using System = key_swaps::System;
  using Nothing = key_swaps::Nothing;
  using Case = std::variant<Key, Modifier, CapsLock, Combo, System, Nothing>;

  Case value{};

  KeySwap() = default;
  template <class T>
  requires std::is_constructible_v<Case, T&&> KeySwap(T&& swap) : value(std::forward<T>(swap)) {}

  // The id under which a layout swaps a key with this action: "k" and the
  // code for code and modifier keys, "caps", "globe"; nothing for keys that
  // cannot be swapped.
  static std::optional<std::string> sourceID(const KeyAction& action);

  // What the swapped key shows and sends; a key code shows the key that
  // normally sends it, from `kind`'s rows first.
  KeyDef keyDef(double width, KeyboardLayoutKind kind) const;

  // The short text that names the swap in the editor.
  std::string title(KeyboardLayoutKind kind) const;

  bool operator==(const KeySwap&) const = default;
};

// A layout's swaps, keyed by source id.
using KeySwaps = std::map<std::string, KeySwap>;

// Two ready-made sets of swaps the editor offers as switches.
enum class QuickSwap { capsToControl, commandOption };

template <>
struct EnumWords<QuickSwap> {
  static constexpr std::array<std::string_view, 2> words{"capsToControl", "commandOption"};
};

namespace KeyboardLayouts {

// The placed keys with every key that has a swap under its source id
// showing and sending the swap instead; frames, order and all other keys
// stay.
std::vector<PlacedKey> applying(const KeySwaps& swaps, const std::vector<PlacedKey>& keys, KeyboardLayoutKind kind);

// The swaps of a ready-made set.
const KeySwaps& swaps(QuickSwap quick);
// Whether every swap of the set is in the map as the set has it.
bool isOn(QuickSwap quick, const KeySwaps& swaps);
// On writes the set's swaps into the map; off removes those still as the set
// wrote them and leaves any other swap under the same ids.
void set(QuickSwap quick, bool on, KeySwaps& swaps);

}  // namespace KeyboardLayouts
}  // namespace tavrin
