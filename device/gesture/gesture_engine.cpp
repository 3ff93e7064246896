#include "device/gesture/gesture_engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavrin {
namespace {

// The shortest time step a pointer speed is measured over: one frame of the
// fastest touch surfaces.
constexpr double minSpeedStep = 1.0 / 240;

bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Point centroidOf(std::span<const Point> touches) {
  double x = 0;
  double y = 0;
  for (const auto& touch : touches) {
    x += touch.x;
    y += touch.y;
  }
  const auto n = static_cast<double>(touches.size());
  return Point{x / n, y / n};
}

// Twice the mean distance from the centre: for two touches about their
// centroid, their distance.
double spreadOf(std::span<const Point> touches, Point centre) {
  if (touches.size() < 2) return 0;
  double sum = 0;
  for (const auto& touch : touches) sum += std::hypot(touch.x - centre.x, touch.y - centre.y);
  return 2 * sum / static_cast<double>(touches.size());
}

}  // namespace

GestureEngine::GestureEngine(GestureConfig config) : config_(std::move(config)) {}

GestureEngine::Events GestureEngine::update(std::span<const Point> touches, double time) {
  Events events;
  // A coordinate that is not a number would travel on to the host's pointer.
  if (!std::isfinite(time) || !std::all_of(touches.begin(), touches.end(), isFinite)) return events;
  if (touches.empty()) {
    finish(time, events);
    return events;
  }
  const size_t n = touches.size();
  const Point c = centroidOf(touches);
  const double spread = spreadOf(touches, c);
  if (!isFinite(c) || !std::isfinite(spread)) return events;
  const int wanted = (n == 1 && config_.oneFingerScrolls) ? 2 : static_cast<int>(std::min<size_t>(n, 3));

  if (level_ == 0) {
    gestureStart_ = time;
    tapDragArmed_ = n == 1 && lastTapEnd_ && time - *lastTapEnd_ <= config_.tapDragWindow;
    lastTapEnd_.reset();
    if (!tapDragArmed_) deliverPendingClick(events);
    enterLevel(wanted, time);
    startSegment(n, c, spread, time);
    gestureOrigin_ = c;
    return events;
  }

  if (n != fingerCount_) {
    deliverPendingClick(events);
    if (level_ < wanted) {
      closeLevel(events);
      enterLevel(wanted, time);
      gestureOrigin_ = c;
    }
    startSegment(n, c, spread, time);
    return events;
  }

  const double dt = time - lastTime_;
  lastTime_ = time;
  const double dx = c.x - lastCentroid_.x;
  const double dy = c.y - lastCentroid_.y;
  lastCentroid_ = c;
  gestureX_ += dx;
  gestureY_ += dy;
  maxTravel_ = std::max(maxTravel_, std::hypot(gestureX_, gestureY_));
  levelX_ += dx;
  levelY_ += dy;
  switch (level_) {
    case 1:
      pointerStep(dx, dy, dt, time, events);
      break;
    case 2:
      twoFingerStep(c, spread, dx, dy, time, events);
      break;
    default:
      swipeStep(c, spread, events);
      break;
  }
  return events;
}

GestureEngine::Events GestureEngine::holdElapsed(double time) {
  const auto& hold = config_.holdToDrag;
  if (!std::isfinite(time) || !hold || level_ != 1 || fingerCount_ != 1 || pointerMoving_ || dragging_ ||
      maxTravel_ > config_.tapMaxTravel || time - levelStart_ < *hold) {
    return {};
  }
  dragging_ = true;
  pointerMoving_ = true;
  hasPendingClick_ = false;
  return {GestureEvent::DragBegan{}};
}

GestureEngine::Events GestureEngine::tapWindowElapsed() {
  Events events;
  if (level_ == 0) deliverPendingClick(events);
  return events;
}

GestureEngine::Events GestureEngine::cancel() {
  Events events;
  deliverPendingClick(events);
  closeLevel(events);
  toRest();
  lastTapEnd_.reset();
  return events;
}

void GestureEngine::enterLevel(int level, double time) {
  level_ = level;
  levelStart_ = time;
  levelX_ = levelY_ = 0;
  pointerMoving_ = false;
  twoMode_ = TwoFingerMode::undecided;
  scrollX_ = scrollY_ = 0;
  pinchDistance_ = 0;
  samples_.clear();
  lastScrollMotion_ = time;
  dragging_ = false;
  swipeDone_ = false;
}

void GestureEngine::startSegment(size_t count, Point centroid, double spread, double time) {
  const size_t previous = fingerCount_;
  fingerCount_ = count;
  peakFingers_ = std::max(peakFingers_, count);
  lastCentroid_ = centroid;
  lastTime_ = time;
  segmentCentroid_ = centroid;
  segmentSpread_ = spread;
  // A finger added or lifted during a pinch must not make the ratio jump.
  if (twoMode_ == TwoFingerMode::pinch && count >= 2) pinchDistance_ = spread;
  // A finger that joins a scroll restarts the velocity history from here.
  if (level_ == 2 && count > previous && count >= 2) {
    samples_.clear();
    samples_.push({time, scrollX_, scrollY_});
  }
}

void GestureEngine::toRest() {
  enterLevel(0, 0);
  tapDragArmed_ = false;
  fingerCount_ = peakFingers_ = 0;
  gestureX_ = gestureY_ = maxTravel_ = 0;
}

void GestureEngine::deliverPendingClick(Events& events) {
  if (!hasPendingClick_) return;
  hasPendingClick_ = false;
  events.push_back(GestureEvent::Click{false});
}

void GestureEngine::closeLevel(Events& events) const {
  if (level_ == 1) {
    if (dragging_) {
      events.push_back(GestureEvent::DragEnded{});
    } else if (pointerMoving_) {
      events.push_back(GestureEvent::MoveEnded{});
    }
  } else if (level_ == 2 && twoMode_ == TwoFingerMode::scroll) {
    events.push_back(GestureEvent::ScrollEnded{0, 0});
  }
}

void GestureEngine::finish(double time, Events& events) {
  if (level_ == 0) return;
  const bool isTap = time - gestureStart_ <= config_.tapMaxDuration && maxTravel_ <= config_.tapMaxTravel;
  if (level_ == 2) {
    if (twoMode_ == TwoFingerMode::scroll) {
      events.push_back(isTap ? GestureEvent::ScrollEnded{0, 0} : releaseVelocity(time));
    }
    if (isTap && twoMode_ != TwoFingerMode::pinch && peakFingers_ > 1 && config_.tapClicks) {
      events.push_back(GestureEvent::Click{true});
    }
  } else if (level_ == 1) {
    closeLevel(events);
    if (isTap && config_.tapClicks) {
      if (config_.holdsTapClick && !tapDragArmed_) {
        hasPendingClick_ = true;
      } else {
        deliverPendingClick(events);
        events.push_back(GestureEvent::Click{false});
      }
      // A double tap does not arm a third touch.
      lastTapEnd_ = tapDragArmed_ ? std::nullopt : std::optional<double>(time);
    } else {
      deliverPendingClick(events);
      lastTapEnd_.reset();
    }
  }
  toRest();
}

void GestureEngine::pointerStep(double dx, double dy, double dt, double time, Events& events) {
  if (pointerMoving_) {
    if (dx != 0 || dy != 0) events.push_back(pointerMove(dx, dy, dt));
    return;
  }
  if (std::hypot(levelX_, levelY_) < config_.moveStartDistance) return;
  pointerMoving_ = true;
  // The first move carries the travel below the threshold, so none is lost.
  const double held = time - levelStart_;
  const auto move = pointerMove(levelX_, levelY_, held);
  const auto& hold = config_.holdToDrag;
  if (tapDragArmed_ || (hold && held >= *hold)) {
    dragging_ = true;
    hasPendingClick_ = false;  // the drag takes the place of the held click
    events.push_back(GestureEvent::DragBegan{});
  }
  events.push_back(move);
}

GestureEvent::Move GestureEngine::pointerMove(double dx, double dy, double dt) const {
  double gain = config_.pointerGain;
  if (config_.pointerAcceleration) {
    const double speed = std::hypot(dx, dy) / std::max(dt, minSpeedStep);
    const double start = config_.accelerationStartSpeed;
    const double full = std::max(config_.accelerationFullSpeed, start + 1);
    const double u = std::clamp((speed - start) / (full - start), 0.0, 1.0);
    const double smooth = u * u * (3 - 2 * u);
    gain *= (std::max(config_.maxPointerBoost, 1.0) - 1) * smooth + 1;
  }
  return GestureEvent::Move{dx * gain, dy * gain};
}

void GestureEngine::twoFingerStep(Point centroid, double spread, double dx, double dy, double time, Events& events) {
  // One of two fingers lifted: the other one rests.
  if (fingerCount_ <= 1 && !config_.oneFingerScrolls) return;
  const double gain = config_.scrollGain;
  scrollX_ += dx * gain;
  scrollY_ += dy * gain;
  recordSample(time);
  const bool moved = dx != 0 || dy != 0;
  if (moved) lastScrollMotion_ = time;
  switch (twoMode_) {
    case TwoFingerMode::scroll:
      if (moved) events.push_back(GestureEvent::Scroll{dx * gain, dy * gain});
      break;
    case TwoFingerMode::pinch: {
      const double previous = pinchDistance_;
      if (previous <= 0 || spread <= 0 || (!moved && spread == previous)) return;
      pinchDistance_ = spread;
      events.push_back(GestureEvent::Pinch{spread / previous, centroid});
      break;
    }
    case TwoFingerMode::undecided:
      decideTwoFinger(centroid, spread, events);
      break;
  }
}

void GestureEngine::decideTwoFinger(Point centroid, double spread, Events& events) {
  const double travel = std::hypot(centroid.x - segmentCentroid_.x, centroid.y - segmentCentroid_.y);
  const double spreadChange = std::abs(spread - segmentSpread_);
  bool translationDominant = true;
  double decisionDistance = std::min(config_.scrollDecisionDistance, 3.0);
  if (config_.allowsPinch) {
    if (travel * config_.pinchDominance <= spreadChange && spreadChange >= config_.pinchDecisionDistance &&
        segmentSpread_ > 0 && spread > 0) {
      twoMode_ = TwoFingerMode::pinch;
      pinchDistance_ = spread;
      events.push_back(GestureEvent::Pinch{spread / segmentSpread_, centroid});
      return;
    }
    translationDominant = travel * config_.pinchDominance > spreadChange;
    decisionDistance = config_.scrollDecisionDistance;
  }
  if (travel >= config_.scrollCertainDistance || (translationDominant && travel >= decisionDistance)) {
    twoMode_ = TwoFingerMode::scroll;
    // The first scroll carries the whole travel of the segment.
    const double gain = config_.scrollGain;
    events.push_back(
        GestureEvent::Scroll{(centroid.x - segmentCentroid_.x) * gain, (centroid.y - segmentCentroid_.y) * gain});
  }
}

void GestureEngine::swipeStep(Point centroid, double spread, Events& events) {
  if (swipeDone_) return;
  if (fingerCount_ >= 4 && segmentSpread_ > 0) {
    const double travel = std::hypot(centroid.x - segmentCentroid_.x, centroid.y - segmentCentroid_.y);
    const double spreadChange = std::abs(spread - segmentSpread_);
    if (spreadChange >= std::max(travel * config_.pinchDominance, 1.0)) {
      // A hand pinch under way is never taken for a swipe.
      if (spreadChange >= config_.handPinchDistance) {
        swipeDone_ = true;
        if (spread < segmentSpread_) {
          events.push_back(GestureEvent::ShowApps{});
        } else {
          events.push_back(GestureEvent::ShowDesktop{});
        }
      }
      return;
    }
  }
  const double across = std::abs(levelX_);
  const double along = std::abs(levelY_);
  if (std::max(across, along) < config_.swipeDistance) return;
  swipeDone_ = true;  // used up even when it goes downwards
  if (across > along) {
    events.push_back(GestureEvent::SwitchSpace{levelX_ < 0});
  } else if (levelY_ < 0) {
    events.push_back(GestureEvent::MissionControl{});
  }
}

void GestureEngine::recordSample(double time) {
  samples_.push({time, scrollX_, scrollY_});
  // Keep at least two, and of three or more only the oldest may lie before the window.
  while (samples_.size() >= 3 && samples_[1].time < time - config_.glideWindow) samples_.popFront();
}

GestureEvent::ScrollEnded GestureEngine::releaseVelocity(double time) const {
  if (samples_.empty() || time - lastScrollMotion_ > config_.glidePauseLimit) return {};
  const Sample& last = samples_.back();
  size_t pick = samples_.size() - 1;
  for (size_t i = 0; i < samples_.size(); ++i) {
    if (samples_[i].time >= last.time - config_.glideWindow) {
      pick = i;
      break;
    }
  }
  if (pick == samples_.size() - 1) {
    if (pick == 0) return {};
    --pick;
  }
  const Sample& from = samples_[pick];
  const double dt = last.time - from.time;
  if (!(dt > 0)) return {};
  double vx = (last.x - from.x) / dt;
  double vy = (last.y - from.y) / dt;
  const double speed = std::hypot(vx, vy);
  if (!(speed >= config_.minGlideSpeed)) return {};
  if (speed > config_.maxGlideSpeed) {
    const double scale = config_.maxGlideSpeed / speed;
    vx *= scale;
    vy *= scale;
  }
  return {vx, vy};
}

}  // namespace tavrin
