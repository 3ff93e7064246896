#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/modifiers.h"

namespace tavrin {

// The keys a user can pick for a shortcut button, and the texts that describe
// a key combination ("⇧⌘Z"). Codes are Mac virtual key codes.
struct ShortcutKeys {
  struct Key {
    std::string label;
    uint16_t code = 0;
    bool operator==(const Key&) const = default;
  };

  // Letters A to Z, digits 0 to 9, 25 named keys, F1 to F12: built once on
  // first use (from any thread), then only read.
  static const std::vector<Key>& all();

  // The codes whose buttons repeat while held: the arrows, both deletes, page up and down.
  static constexpr std::array<uint16_t, 8> repeatable{123, 124, 125, 126, 51, 117, 116, 121};
  static bool isRepeatable(uint16_t code);

  // The label of the first key in `all` with this code, else "key " and the code.
  static std::string label(uint16_t code);

  // "fn " when the function bit is set, then ⌃ ⌥ ⇧ ⌘ for the modifiers held,
  // then the key's label, with nothing between them.
  static std::string describe(uint16_t code, Modifiers modifiers);
};

}  // namespace tavrin

template <>
struct std::hash<tavrin::ShortcutKeys::Key> {
  size_t operator()(const tavrin::ShortcutKeys::Key& key) const noexcept {
    return std::hash<std::string>{}(key.label) * 31 + key.code;
  }
};
