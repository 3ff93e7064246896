#include "core/audio/jitter_schedule.h"

#include <algorithm>

namespace tavrin {

namespace {

int64_t framesOf(double sampleRate, double seconds) { return static_cast<int64_t>(sampleRate * seconds); }

}  // namespace

JitterSchedule::JitterSchedule(double sampleRate, double maxDelay)
    : minCushion_(framesOf(sampleRate, 0.06)),
      maxCushion_(std::max(minCushion_, framesOf(sampleRate, maxDelay))),
      step_(framesOf(sampleRate, 0.06)),
      slack_(framesOf(sampleRate, 0.12)),
      calm_(framesOf(sampleRate, 15)),
      // Not limited by the ceiling: a start is allowed a little more room.
      cushion_(framesOf(sampleRate, 0.1)) {}

JitterSchedule::Play JitterSchedule::startAt(int64_t frames, int64_t now) {
  lastTrouble_ = now;
  const int64_t at = now + cushion_;
  next_ = at + frames;
  ahead_ = frames + cushion_;
  return {at};
}

JitterSchedule::Decision JitterSchedule::place(int64_t frames, int64_t now) {
  if (!next_) return startAt(frames, now);
  if (*next_ < now) {
    // The stream ran dry: wait longer from now on.
    ++dropouts_;
    cushion_ = std::min(cushion_ + step_, maxCushion_);
    return startAt(frames, now);
  }
  if (now - lastTrouble_ >= calm_ && cushion_ > minCushion_) {
    cushion_ = std::max(minCushion_, cushion_ - step_ / 2);
    lastTrouble_ = now;
  }
  if (*next_ - now > cushion_ + slack_) {
    // Too far ahead: skip this buffer's time so the delay comes down.
    ++dropped_;
    ahead_ = *next_ - now;
    return Drop{};
  }
  const int64_t at = *next_;
  next_ = at + frames;
  ahead_ = *next_ - now;
  return Play{at};
}

}  // namespace tavrin
