#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/rect.h"
#include "device/keyboard/key_action.h"

namespace tavrin {

// One key of an on-screen keyboard.
struct KeyDef {
  // The text on the cap; it also names the special keys ("arrows", "return",
  // "esc" ...).
  std::string label;
  // The text shown with shift.
  std::optional<std::string> shifted;
  // In key units: an ordinary key is 1.
  double width = 1;
  KeyAction action{};
  // A second output text some keyboards give a key.
  std::optional<std::string> down;

  KeyDef() = default;
  KeyDef(std::string label, std::optional<std::string> shifted, double width, KeyAction action)
      : label(std::move(label)), shifted(std::move(shifted)), width(width), action(std::move(action)) {}
  KeyDef(std::string label, double width, KeyAction action)
      : label(std::move(label)), width(width), action(std::move(action)) {}

  bool operator==(const KeyDef&) const = default;
};

// A key on a panel; the frame is in panel points from its top-left corner.
struct PlacedKey {
  KeyDef def;
  Rect frame;

  bool operator==(const PlacedKey&) const = default;
};

}  // namespace tavrin
