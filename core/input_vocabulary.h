#pragma once

// What input messages and the host description share besides `Modifiers`:
// keyboard kinds, system actions and scroll phases. Each travels as its word.

#include <array>
#include <string_view>

#include "core/enum_words.h"
#include "core/modifiers.h"

namespace tavrin {

enum class KeyboardLayoutKind { us, jis };

template <>
struct EnumWords<KeyboardLayoutKind> {
  static constexpr std::array<std::string_view, 2> words{"us", "jis"};
};

// Actions the device may ask the host to perform.
enum class SystemAction { missionControl, spaceLeft, spaceRight, back, forward, apps, showDesktop, lock };

template <>
struct EnumWords<SystemAction> {
  static constexpr std::array<std::string_view, 8> words{"missionControl", "spaceLeft", "spaceRight",  "back",
                                                         "forward",        "apps",      "showDesktop", "lock"};
};

// The first five actions: what a host that lists no actions is taken to offer.
inline constexpr std::array<SystemAction, 5> originalSystemActions{SystemAction::missionControl,
                                                                   SystemAction::spaceLeft, SystemAction::spaceRight,
                                                                   SystemAction::back, SystemAction::forward};

// The phase of a scroll gesture: the first five belong to the gesture, the
// last three to its momentum.
enum class ScrollPhase { mayBegin, began, changed, ended, cancelled, momentumBegan, momentumChanged, momentumEnded };

template <>
struct EnumWords<ScrollPhase> {
  static constexpr std::array<std::string_view, 8> words{
      "mayBegin", "began", "changed", "ended", "cancelled", "momentumBegan", "momentumChanged", "momentumEnded"};
};

// Phases inside a running gesture, whose successive steps a sender may merge.
constexpr bool isMiddle(ScrollPhase phase) {
  return phase == ScrollPhase::changed || phase == ScrollPhase::momentumChanged;
}

}  // namespace tavrin
