#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/input_event.h"

namespace qel {

// Counts the presses of a click sequence: presses of one button, each within
// 5 points of the previous one and within the double-click interval. The
// count stops at 3, so a fourth quick press is a triple click again.
class ClickCounter {
 public:
  static constexpr double maxDistance = 5;
  static constexpr int64_t maxCount = 3;

  // Counts a press of `button` at `at`, time `now`; `fresh` starts a new
  // sequence whatever came before (a drag). Returns the press's click state.
  int64_t press(platform::MouseButton button, platform::Point at, double now, double interval, bool fresh);
  // The click state of the current sequence (what its button-up carries).
  int64_t count() const { return count_; }

 private:
  std::optional<platform::MouseButton> lastButton_;
  double lastAt_ = -std::numeric_limits<double>::infinity();
  platform::Point lastPoint_;
  int64_t count_ = 1;
};

}  // namespace qel
