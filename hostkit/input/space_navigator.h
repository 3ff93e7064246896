#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace qel {

// Predicts the desktop the last switch goes to, so that quick repeated
// presses count from where the system is going rather than from where it
// still is. A plain value: no clock of its own, the caller says when.
struct SpaceNavigator {
  // How long a prediction stands before the system's own reading counts again.
  static constexpr double predictionLifetime = 1.0;

  // Zero-based index of the desktop the last approved switch goes to.
  std::optional<int64_t> predicted;
  // When that switch was approved, in seconds of uptime.
  double lastSwitch = -std::numeric_limits<double>::infinity();

  // Whether a switch one desktop to the right (or left) is allowed, counting
  // from the prediction while it stands and from `current` otherwise; an
  // allowed switch becomes the prediction.
  bool approve(bool toRight, int64_t current, int64_t count, double now) {
    const int64_t base = predicted && now - lastSwitch < predictionLifetime ? *predicted : current;
    const int64_t target = toRight ? base + 1 : base - 1;
    if (target < 0 || target >= count) return false;
    predicted = target;
    lastSwitch = now;
    return true;
  }

  bool operator==(const SpaceNavigator&) const = default;
};

}  // namespace qel
