#pragma once

#include <array>
#include <string_view>

#include "core/enum_words.h"
#include "core/modifiers.h"

namespace tavrin {

// The four modifier keys of the on-screen keyboards. Stored as the case name;
// any other word reads as nothing.
enum class ModifierKey { shift, control, option, command };

template <>
struct EnumWords<ModifierKey> {
  static constexpr std::array<std::string_view, 4> words{"shift", "control", "option", "command"};
};

// The key's bit in `Modifiers`.
constexpr Modifiers flag(ModifierKey key) {
  switch (key) {
    case ModifierKey::shift:
      return Modifiers::shift;
    case ModifierKey::control:
      return Modifiers::control;
    case ModifierKey::option:
      return Modifiers::option;
    case ModifierKey::command:
      return Modifiers::command;
  }
  return Modifiers{};
}

}  // namespace tavrin
