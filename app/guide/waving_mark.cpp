#include "app/guide/waving_mark.h"

namespace qel::app {

void WavingMark::shown(double now) {
  if (animates() && !startedAt_) startedAt_ = now;
}

MarkPose WavingMark::pose(double now) const {
  if (still_) return *still_;
  if (reduceMotion_ || !startedAt_) return MarkPose::rest();
  return MarkWave::pose(now - *startedAt_);
}

bool WavingMark::waving(double now) const { return animates() && startedAt_ && now - *startedAt_ < MarkWave::duration; }

}  // namespace qel::app
