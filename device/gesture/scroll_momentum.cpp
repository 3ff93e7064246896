#include "device/gesture/scroll_momentum.h"

#include <cmath>

namespace tavrin {

std::optional<ScrollMomentum::Step> ScrollMomentum::step(double dt) {
  // A velocity that is not a finite number ends the glide rather than scroll without end.
  if (!std::isfinite(vx) || !std::isfinite(vy) || !(std::hypot(vx, vy) >= stopSpeed)) return std::nullopt;
  double k = 1;
  if (dt > longestFrame) {
    k = std::exp(-longestFrame / timeConstant);
  } else if (dt > 0) {
    k = std::exp(-dt / timeConstant);
  }
  // The exact distance a speed decaying with this time constant covers in the frame.
  const Step result{(1 - k) * timeConstant * vx, (1 - k) * timeConstant * vy};
  vx *= k;
  vy *= k;
  return result;
}

}  // namespace tavrin
