#include "device/keyboard/key_legend.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace tavrin {
namespace {

using Side = KeyLegend::Side;

constexpr std::array<uint16_t, 12> functionKeyCodes{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};

// Right command, right shift, right option, right control.
constexpr std::array<uint16_t, 4> rightModifierCodes{54, 60, 61, 62};

std::optional<KeyLegend> codeLegend(const KeyDef& key, uint16_t code) {
  if (code == 36 && (key.label == "return" || key.label == "⏎")) return KeyLegend::Corner{"⏎", Side::right};
  if (code == 48) return KeyLegend::Corner{"⇥", Side::left};
  if (code == 51) return KeyLegend::Corner{"⌫", Side::right};
  if (code == 53 && key.label == "esc") return KeyLegend::Corner{"esc", Side::left};
  if (std::find(functionKeyCodes.begin(), functionKeyCodes.end(), code) != functionKeyCodes.end()) {
    return KeyLegend::Function{key.label};
  }
  return std::nullopt;
}

KeyLegend modifierLegend(const KeyDef& key, const KeyAction::Modifier& modifier) {
  const bool right =
      std::find(rightModifierCodes.begin(), rightModifierCodes.end(), modifier.code) != rightModifierCodes.end();
  const Side side = right ? Side::right : Side::left;
  if (key.label == "control") return KeyLegend::Modifier{"⌃", "control", side};
  if (key.label == "option") return KeyLegend::Modifier{"⌥", "option", side};
  if (key.label == "⌘") return KeyLegend::Modifier{"⌘", "command", side};
  if (key.label == "shift" || modifier.key == ModifierKey::shift) return KeyLegend::Corner{"⇧", side};
  return KeyLegend::Corner{key.label, side};
}

}  // namespace

KeyLegend KeyLegend::legend(const KeyDef& key) {
  const KeyAction& action = key.action;
  if (const auto* code = action.as<KeyAction::Code>()) {
    if (auto special = codeLegend(key, code->code)) return *special;
  } else if (action.is<KeyAction::CapsLock>()) {
    return Corner{"⇪", Side::left};
  } else if (action.is<KeyAction::Settings>()) {
    return Settings{};
  } else if (action.is<KeyAction::PhoneKeyboard>()) {
    return Symbol{"globe", Side::left};
  } else if (const auto* modifier = action.as<KeyAction::Modifier>()) {
    return modifierLegend(key, *modifier);
  }
  if (key.shifted) return Pair{*key.shifted, key.label};
  return Center{key.label};
}

}  // namespace tavrin
