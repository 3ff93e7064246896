#include "core/frame_gate.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

std::optional<double> FrameGate::shortest() const {
  if (samples_.empty()) return std::nullopt;
  double best = samples_.front();
  for (double s : samples_) {
    if (s < best) best = s;
  }
  return best;
}

int64_t FrameGate::limit() const {
  const auto s = shortest();
  if (!s || !recent_) return minLimit;
  // A smoothed round trip well above the best one means a queue is building
  // somewhere: fall back to the smallest window until it drains.
  if (*s >= 0.1 ? *recent_ > 2 * *s : *recent_ > *s + 0.1) return minLimit;
  const double frames = std::ceil(*s * std::max(framesPerSecond, 1.0));
  if (!(frames < static_cast<double>(maxLimit))) return maxLimit;  // also catches NaN
  return std::clamp(static_cast<int64_t>(frames) + 1, minLimit, maxLimit);
}

FrameGate::Decision FrameGate::evaluate(double now) {
  if (inflight_ < limit()) return Decision::send;
  if (now - lastSend_ > timeout_) {
    // The frames in flight may still be acknowledged late; counting them as
    // stale keeps those acknowledgements from opening the gate for new sends.
    stale_ = inflight_;
    inflight_ = 0;
    sentAt_.clear();
    return Decision::sendAfterReset;
  }
  return Decision::wait;
}

void FrameGate::markSent(double now) {
  inflight_ += 1;
  lastSend_ = now;
  sentAt_.push_back(now);
}

void FrameGate::acknowledge(double now) {
  if (stale_ >= 1) {
    stale_ -= 1;
    return;
  }
  inflight_ = std::max<int64_t>(inflight_ - 1, 0);
  if (sentAt_.empty()) return;
  const double t = sentAt_.front();
  sentAt_.pop_front();
  double sample = now - t;
  if (!(sample >= 0)) sample = 0;  // negative or not a number
  samples_.push_back(sample);
  while (samples_.size() > samplesKept) samples_.pop_front();
  recent_ = recent_ ? 0.25 * sample + 0.75 * *recent_ : sample;
}

void FrameGate::release() {
  inflight_ = std::max<int64_t>(inflight_ - 1, 0);
  if (!sentAt_.empty()) sentAt_.pop_back();
}

void FrameGate::reset(int64_t stillComing) {
  inflight_ = 0;
  sentAt_.clear();
  samples_.clear();
  recent_.reset();
  stale_ = std::max<int64_t>(stillComing, 0);
}

}  // namespace tavrin
