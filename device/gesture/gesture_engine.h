#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/rect.h"
#include "device/gesture/gesture_config.h"
#include "device/gesture/gesture_event.h"

namespace tavrin {

// Turns the finger positions of a trackpad surface into pointer moves, clicks,
// tap-and-drag, scrolls with a release velocity, pinches and the three- and
// four-finger system gestures.
//
// Pure logic: the caller passes every touch change with its time (seconds of
// one monotonic clock), calls `holdElapsed` and `tapWindowElapsed` when its own
// timers fire, and forwards the returned events in order. Positions are points
// of the surface with y growing downwards. One engine serves one surface; the
// caller serialises the calls.
//
// A gesture runs from the first finger down to the last finger up. Within it
// the level rises with the finger count and never falls: 1 moves the pointer,
// 2 scrolls or pinches, 3 swipes. A segment is a stretch with a constant
// finger count.
class GestureEngine {
 public:
  using Events = std::vector<GestureEvent>;

  // Most scroll samples kept for the release velocity. The window keeps only
  // the samples of the last `glideWindow` seconds, far fewer than this at any
  // touch rate; past this the oldest go first.
  static constexpr size_t maxSamples = 128;

  explicit GestureEngine(GestureConfig config = {});

  // Read at each use: a change applies at the next call.
  GestureConfig& config() { return config_; }
  const GestureConfig& config() const { return config_; }
  // Centroid where the gesture began or its level last rose.
  Point gestureOrigin() const { return gestureOrigin_; }
  // The centroid at the last update.
  Point touchPoint() const { return lastCentroid_; }
  // A tap's click is held back (only with `holdsTapClick`).
  bool hasPendingClick() const { return hasPendingClick_; }

  // All touch points now on the surface; an empty list means every finger
  // lifted and ends the gesture. A list holding a coordinate that is not a
  // finite number, or a time that is not, is ignored: no events, no change.
  Events update(std::span<const Point> touches, double time);
  // The caller's timer of `holdToDrag` seconds after a one-finger touch fired:
  // `dragBegan` when the touch still rests there, else nothing.
  Events holdElapsed(double time);
  // `tapDragWindow` passed after a tap that left a click pending: that click
  // at rest, else nothing.
  Events tapWindowElapsed();
  // The touch sequence was interrupted: the events that close the open state;
  // the engine is then at rest and no tap arms a drag.
  Events cancel();

 private:
  enum class TwoFingerMode { undecided, scroll, pinch };

  struct Sample {
    double time = 0;
    double x = 0;
    double y = 0;
  };

  // The recent scroll accumulator values, oldest first, in a fixed ring so
  // that recording one allocates nothing.
  class Samples {
   public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Sample& operator[](size_t i) const { return ring_[(first_ + i) % maxSamples]; }
    const Sample& back() const { return (*this)[size_ - 1]; }
    void clear() { first_ = size_ = 0; }
    void popFront() {
      first_ = (first_ + 1) % maxSamples;
      --size_;
    }
    void push(const Sample& sample) {
      if (size_ == maxSamples) popFront();
      ring_[(first_ + size_) % maxSamples] = sample;
      ++size_;
    }

   private:
    std::array<Sample, maxSamples> ring_{};
    size_t first_ = 0;
    size_t size_ = 0;
  };

  void enterLevel(int level, double time);
  void startSegment(size_t count, Point centroid, double spread, double time);
  void toRest();
  void deliverPendingClick(Events& events);
  void closeLevel(Events& events) const;
  void finish(double time, Events& events);

  void pointerStep(double dx, double dy, double dt, double time, Events& events);
  GestureEvent::Move pointerMove(double dx, double dy, double dt) const;
  void twoFingerStep(Point centroid, double spread, double dx, double dy, double time, Events& events);
  void decideTwoFinger(Point centroid, double spread, Events& events);
  void swipeStep(Point centroid, double spread, Events& events);

  void recordSample(double time);
  GestureEvent::ScrollEnded releaseVelocity(double time) const;

  GestureConfig config_;
  int level_ = 0;
  size_t fingerCount_ = 0;
  size_t peakFingers_ = 0;
  double gestureStart_ = 0;
  double levelStart_ = 0;
  double lastTime_ = 0;
  Point lastCentroid_;
  Point gestureOrigin_;
  Point segmentCentroid_;
  double segmentSpread_ = 0;
  double gestureX_ = 0;
  double gestureY_ = 0;
  double maxTravel_ = 0;
  double levelX_ = 0;
  double levelY_ = 0;
  bool pointerMoving_ = false;
  TwoFingerMode twoMode_ = TwoFingerMode::undecided;
  double pinchDistance_ = 0;
  double scrollX_ = 0;
  double scrollY_ = 0;
  Samples samples_;
  double lastScrollMotion_ = 0;
  bool dragging_ = false;
  bool swipeDone_ = false;
  std::optional<double> lastTapEnd_;
  bool tapDragArmed_ = false;
  bool hasPendingClick_ = false;
};

}  // namespace tavrin
