#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/rect.h"

namespace tavrin {

// What the trackpad surface produces: one case per event.
namespace gesture_events {

// Move the pointer by this many points (gain and boost applied).
struct Move {
  double dx = 0;
  double dy = 0;
  bool operator==(const Move&) const = default;
};

// Scroll by this amount (scroll gain applied).
struct Scroll {
  double dx = 0;
  double dy = 0;
  bool operator==(const Scroll&) const = default;
};

// The two-finger scroll ended; the release velocity in points per second,
// zero for no glide.
struct ScrollEnded {
  double vx = 0;
  double vy = 0;
  bool operator==(const ScrollEnded&) const = default;
};

// The finger spread changed by `ratio` since the previous pinch event;
// `center` is the fingers' centroid now.
struct Pinch {
  double ratio = 1;
  Point center;
  bool operator==(const Pinch&) const = default;
};

struct Click {
  bool right = false;
  bool operator==(const Click&) const = default;
};

// Fingers moving left go to the space on the right.
struct SwitchSpace {
  bool toRight = false;
  bool operator==(const SwitchSpace&) const = default;
};

// The pointer stopped moving: fingers lifted or more fingers came.
struct MoveEnded {
  bool operator==(const MoveEnded&) const = default;
};

// A drag begins; the moves that follow are moves of the drag.
struct DragBegan {
  bool operator==(const DragBegan&) const = default;
};

struct DragEnded {
  bool operator==(const DragEnded&) const = default;
};

// Three fingers swiped upwards.
struct MissionControl {
  bool operator==(const MissionControl&) const = default;
};

// Four or more fingers pinched together.
struct ShowApps {
  bool operator==(const ShowApps&) const = default;
};

// Four or more fingers spread apart.
struct ShowDesktop {
  bool operator==(const ShowDesktop&) const = default;
};

}  // namespace gesture_events

struct GestureEvent {
  using Move = gesture_events::Move;
  using Scroll = gesture_events::Scroll;
  using ScrollEnded = gesture_events::ScrollEnded;
  using Pinch = gesture_events::Pinch;
  using Click = gesture_events::Click;
  using SwitchSpace = gesture_events::SwitchSpace;
  using MoveEnded = gesture_events::MoveEnded;
  using DragBegan = gesture_events::DragBegan;
  using DragEnded = gesture_events::DragEnded;
  using MissionControl = gesture_events::MissionControl;
  using ShowApps = gesture_events::ShowApps;
  using ShowDesktop = gesture_events::ShowDesktop;

  using Case = std::variant<Move, Scroll, ScrollEnded, Pinch, Click, SwitchSpace, MoveEnded, DragBegan, DragEnded,
                            MissionControl, ShowApps, ShowDesktop>;

  Case value{};

  GestureEvent() = default;
  template <class T>
  requires std::is_constructible_v<Case, T&&> GestureEvent(T&& event) : value(std::forward<T>(event)) {}

  // The case as `T`, or null when it is another one.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  // A short readable form for logs and test output ("move(1, -2)").
  std::string description() const;

  bool operator==(const GestureEvent&) const = default;
};

}  // namespace tavrin
