#pragma once

#include <optional>

namespace tavrin {

// The tunables of the trackpad surface's gesture engine. Distances are in
// points of the surface, times in seconds, speeds in points per second. The
// engine reads each value when it needs it, so a change applies at once.
struct GestureConfig {
  // Factor on every pointer move.
  double pointerGain = 1.0;
  // Factor on every scroll delta, and so on the release velocity.
  double scrollGain = 1.0;
  // Apply the speed-dependent pointer boost.
  bool pointerAcceleration = true;
  // One-finger travel since the level began before the pointer starts to move.
  double moveStartDistance = 3;
  // Longest touch, first finger down to last finger up, that still counts as a tap.
  double tapMaxDuration = 0.2;
  // Largest centroid travel of a tap, and up to which a hold can start a drag.
  double tapMaxTravel = 6;
  // Two-finger travel that decides a scroll when the movement is mainly a translation.
  double scrollDecisionDistance = 6;
  // Change of finger spread that decides a pinch.
  double pinchDecisionDistance = 20;
  // Weight of translation against spread change (two-finger pinch and four-finger hand pinch).
  double pinchDominance = 1.5;
  // Two-finger travel that decides a scroll whatever the spread did.
  double scrollCertainDistance = 40;
  // Two fingers may pinch; when false they only scroll.
  bool allowsPinch = true;
  // A single finger scrolls instead of moving the pointer.
  bool oneFingerScrolls = false;
  // Taps produce clicks.
  bool tapClicks = true;
  // After a one-finger tap, a new single touch within this time arms tap-and-drag.
  double tapDragWindow = 0.3;
  // A one-finger tap leaves a pending click instead of clicking at once.
  bool holdsTapClick = false;
  // Seconds after which a one-finger touch becomes a drag (held still, or
  // starting to move only after that time); absent: never.
  std::optional<double> holdToDrag;
  // Three-finger travel that fires a swipe.
  double swipeDistance = 60;
  // Spread change of four or more fingers that fires show apps / show desktop.
  double handPinchDistance = 40;
  // Finger speed below which the pointer gets no boost.
  double accelerationStartSpeed = 120;
  // Finger speed at and above which the pointer gets the full boost.
  double accelerationFullSpeed = 1000;
  // Largest boost factor (values below 1 count as 1).
  double maxPointerBoost = 2.5;
  // Span of scroll history from which the release velocity is measured.
  double glideWindow = 0.1;
  // Fingers that rested longer than this before lifting give no release velocity.
  double glidePauseLimit = 0.1;
  // Release speeds below this give no velocity.
  double minGlideSpeed = 100;
  // Release speeds above this are scaled down to it, direction kept.
  double maxGlideSpeed = 4000;

  bool operator==(const GestureConfig&) const = default;
};

}  // namespace tavrin
