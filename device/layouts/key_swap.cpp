#include "device/layouts/key_swap.h"

#include <algorithm>
#include <array>

#include "core/localized.h"
#include "device/keyboard/keyboard_layouts.h"
#include "device/keyboard/shortcut_keys.h"
#include "device/keyboard/system_action_title.h"

namespace tavrin {
namespace {

constexpr uint16_t spaceCode = 49;

// The key that normally sends `code`: the arrows and the space bar have fixed
// looks; otherwise the first labelled key with that code in `kind`'s rows,
// then in the other kind's. The "arrows" placeholder also carries a code but
// comes after the letter keys, so it is never found first.
const KeyDef* originalKey(uint16_t code, KeyboardLayoutKind kind) {
  static const std::array<KeyDef, 4> arrows{
      KeyDef("◀", 1, KeyAction::Code{123, true}), KeyDef("▶", 1, KeyAction::Code{124, true}),
      KeyDef("▼", 1, KeyAction::Code{125, true}), KeyDef("▲", 1, KeyAction::Code{126, true})};
  static const KeyDef space("", 1, KeyAction::Code{spaceCode, true});
  if (code >= 123 && code <= 126) return &arrows[code - 123];
  if (code == spaceCode) return &space;
  const KeyboardLayoutKind other = kind == KeyboardLayoutKind::us ? KeyboardLayoutKind::jis : KeyboardLayoutKind::us;
  for (const auto searched : {kind, other}) {
    for (const auto& row : KeyboardLayouts::rows(searched)) {
      for (const auto& key : row) {
        const auto keyCode = key.action.keyCode();
        if (keyCode && *keyCode == code && !key.label.empty()) return &key;
      }
    }
  }
  return nullptr;
}

std::string modifierLabel(ModifierKey key) { return key == ModifierKey::command ? "⌘" : std::string(rawValue(key)); }

}  // namespace

std::optional<std::string> KeySwap::sourceID(const KeyAction& action) {
  if (const auto* code = action.as<KeyAction::Code>()) return "k" + std::to_string(code->code);
  if (const auto* modifier = action.as<KeyAction::Modifier>()) return "k" + std::to_string(modifier->code);
  if (action.is<KeyAction::CapsLock>()) return "caps";
  if (action.is<KeyAction::PhoneKeyboard>()) return "globe";
  return std::nullopt;
}

KeyDef KeySwap::keyDef(double width, KeyboardLayoutKind kind) const {
  struct Visitor {
    double width;
    KeyboardLayoutKind kind;
    KeyDef operator()(const Key& key) const {
      if (const KeyDef* stock = originalKey(key.code, kind)) {
        const auto* code = stock->action.as<KeyAction::Code>();
        return KeyDef(stock->label, stock->shifted, width, KeyAction::Code{key.code, code ? code->repeats : true});
      }
      return KeyDef(ShortcutKeys::label(key.code), width, KeyAction::Code{key.code, true});
    }
    KeyDef operator()(const Modifier& modifier) const {
      return KeyDef(modifierLabel(modifier.key), width, KeyAction::Modifier{modifier.key, modifier.code});
    }
    KeyDef operator()(const CapsLock&) const { return KeyDef("caps", width, KeyAction::CapsLock{}); }
    KeyDef operator()(const Combo& combo) const {
      return KeyDef(ShortcutKeys::describe(combo.code, combo.modifiers), width,
                    KeyAction::Combo{combo.code, combo.modifiers});
    }
    KeyDef operator()(const System& system) const {
      return KeyDef(tavrin::title(system.action), width, KeyAction::System{system.action});
    }
    KeyDef operator()(const Nothing&) const { return KeyDef("", width, KeyAction::Spacer{}); }
  };
  return std::visit(Visitor{width, kind}, value);
}

std::string KeySwap::title(KeyboardLayoutKind kind) const {
  if (std::holds_alternative<Nothing>(value)) return localized("何もしない");
  if (const auto* key = std::get_if<Key>(&value); key && key->code == spaceCode) return "space";
  return keyDef(1, kind).label;
}

namespace KeyboardLayouts {

std::vector<PlacedKey> applying(const KeySwaps& swaps, const std::vector<PlacedKey>& keys, KeyboardLayoutKind kind) {
  if (swaps.empty()) return keys;
  std::vector<PlacedKey> result;
  result.reserve(keys.size());
  for (const auto& key : keys) {
    const auto id = KeySwap::sourceID(key.def.action);
    const auto swap = id ? swaps.find(*id) : swaps.end();
    if (swap == swaps.end()) {
      result.push_back(key);
    } else {
      result.push_back(PlacedKey{swap->second.keyDef(key.def.width, kind), key.frame});
    }
  }
  return result;
}

const KeySwaps& swaps(QuickSwap quick) {
  using Modifier = KeySwap::Modifier;
  static const KeySwaps capsToControl{{"caps", Modifier{ModifierKey::control, 59}}};
  static const KeySwaps commandOption{
      {"k55", Modifier{ModifierKey::option, 58}},
      {"k58", Modifier{ModifierKey::command, 55}},
      {"k54", Modifier{ModifierKey::option, 61}},
      {"k61", Modifier{ModifierKey::command, 54}},
  };
  return quick == QuickSwap::capsToControl ? capsToControl : commandOption;
}

bool isOn(QuickSwap quick, const KeySwaps& map) {
  if (map.empty()) return false;
  return std::all_of(swaps(quick).begin(), swaps(quick).end(), [&map](const auto& entry) {
    const auto found = map.find(entry.first);
    return found != map.end() && found->second == entry.second;
  });
}

void set(QuickSwap quick, bool on, KeySwaps& map) {
  for (const auto& [id, swap] : swaps(quick)) {
    if (on) {
      map.insert_or_assign(id, swap);
    } else if (const auto found = map.find(id); found != map.end() && found->second == swap) {
      map.erase(found);
    }
  }
}

}  // namespace KeyboardLayouts
}  // namespace tavrin
