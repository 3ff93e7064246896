#pragma once

#include <optional>

namespace tavrin {

// A scroll that glides on after the fingers left the glass: from a release
// velocity, frame by frame, the distance to scroll, with an exponential decay
// until the speed drops below `stopSpeed`.
struct ScrollMomentum {
  // Seconds in which the speed falls to 1/e.
  static constexpr double timeConstant = 0.35;
  // Points per second below which the glide ends.
  static constexpr double stopSpeed = 25;
  // A longer frame advances the glide only this far, so a stalled frame
  // does not throw the content away.
  static constexpr double longestFrame = 0.05;

  struct Step {
    double dx = 0;
    double dy = 0;
    bool operator==(const Step&) const = default;
  };

  // Points per second; also the state between frames.
  double vx = 0;
  double vy = 0;

  // The distance for a frame `dt` seconds after the previous one, or nothing
  // once the glide has ended (also when the velocity is not finite). A zero,
  // negative or not-a-number `dt` gives a zero distance and keeps the speed.
  std::optional<Step> step(double dt);

  bool operator==(const ScrollMomentum&) const = default;
};

}  // namespace tavrin
