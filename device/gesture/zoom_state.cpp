#include "device/gesture/zoom_state.h"

#include <algorithm>
#include <cmath>

namespace tavrin {
namespace {

bool bothFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The centre of one axis such that the view never shows past the picture's
// edge, unless the view is larger than the picture on that axis.
double clampedCentre(double centre, double room, double scale) {
  const double half = std::min(room / scale * 0.5, 0.5);
  return std::min(std::max(centre, half), 1 - half);
}

}  // namespace

void ZoomState::setRoom(Size view, Size fitted) {
  const bool usable = std::isfinite(view.width) && std::isfinite(view.height) && std::isfinite(fitted.width) &&
                      std::isfinite(fitted.height) && view.width > 0 && view.height > 0 && fitted.width > 0 &&
                      fitted.height > 0;
  if (!usable) return;
  const Size next{std::max(view.width / fitted.width, 1.0), std::max(view.height / fitted.height, 1.0)};
  if (!std::isfinite(next.width) || !std::isfinite(next.height)) return;
  room = next;
  keepCenterInBounds();
}

Rect ZoomState::visible() const {
  const double width = std::min(room.width / scale, 1.0);
  const double height = std::min(room.height / scale, 1.0);
  return Rect{center.x - width / 2, center.y - height / 2, width, height};
}

Point ZoomState::contentPoint(Point f) const {
  return Point{center.x + (f.x - 0.5) * room.width / scale, center.y + (f.y - 0.5) * room.height / scale};
}

Point ZoomState::viewFraction(Point p) const {
  return Point{(p.x - center.x) * scale / room.width + 0.5, (p.y - center.y) * scale / room.height + 0.5};
}

void ZoomState::pinch(double ratio, Point anchor) {
  if (!std::isfinite(ratio) || ratio <= 0 || !bothFinite(anchor)) return;
  const double next = std::min(std::max(ratio * scale, minScale), maxScale);
  const Point v = viewFraction(anchor);
  scale = next;
  center = Point{anchor.x - (v.x - 0.5) * room.width / next, anchor.y - (v.y - 0.5) * room.height / next};
  keepCenterInBounds();
}

void ZoomState::reset() {
  scale = 1;
  center = Point{0.5, 0.5};
}

void ZoomState::pan(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  center = Point{center.x - dx * room.width / scale, center.y - dy * room.height / scale};
  keepCenterInBounds();
}

bool ZoomState::contains(Point p) const {
  const Rect v = visible();
  return p.x >= v.minX() && p.x < v.maxX() && p.y >= v.minY() && p.y < v.maxY();
}

bool ZoomState::follow(Point p) {
  if (!isZoomed() || !bothFinite(p)) return false;
  const Rect v = visible();
  const double margin = v.width * followMargin;
  const Point before = center;
  if (p.x < v.minX() + margin) center.x -= v.minX() + margin - p.x;
  if (p.x > v.maxX() - margin) center.x += p.x - (v.maxX() - margin);
  if (p.y < v.minY() + margin) center.y -= v.minY() + margin - p.y;
  if (p.y > v.maxY() - margin) center.y += p.y - (v.maxY() - margin);
  keepCenterInBounds();
  return center.x != before.x || center.y != before.y;
}

Rect ZoomState::pictureFrame(Rect bounds) const {
  const double width = bounds.width / room.width * scale;
  const double height = bounds.height / room.height * scale;
  return Rect{bounds.width / 2 - width * center.x, bounds.height / 2 - height * center.y, width, height};
}

void ZoomState::keepCenterInBounds() {
  center.x = clampedCentre(center.x, room.width, scale);
  center.y = clampedCentre(center.y, room.height, scale);
}

}  // namespace tavrin
