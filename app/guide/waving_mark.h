#pragma once

#include <optional>

#include "app/look/hand_mark.h"

namespace qel::app {

// What the guide's waving mark shows: a still pose when one is given, the
// rest pose when motion is to be reduced, or else one wave from the first
// time it is shown, never again while it lives.
class WavingMark {
 public:
  WavingMark(std::optional<MarkPose> still, bool reduceMotion) : still_(still), reduceMotion_(reduceMotion) {}

  // The mark came on screen at `now` (seconds of a monotonic clock).
  void shown(double now);
  MarkPose pose(double now) const;
  // Whether the pose still changes after `now`: a redraw is wanted.
  bool waving(double now) const;

 private:
  bool animates() const { return !still_ && !reduceMotion_; }

  std::optional<MarkPose> still_;
  bool reduceMotion_;
  std::optional<double> startedAt_;
};

}  // namespace qel::app
