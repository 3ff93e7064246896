#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavrin {

// A position in points, y growing downwards.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// A width and a height in points.
struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// A rectangle in a global coordinate space with y growing downwards.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  static Rect of(Point origin, Size size) { return Rect{origin.x, origin.y, size.width, size.height}; }

  Point origin() const { return Point{x, y}; }
  Size size() const { return Size{width, height}; }

  double minX() const { return x; }
  double minY() const { return y; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  Point mid() const { return Point{midX(), midY()}; }
  bool isEmpty() const { return width <= 0 || height <= 0; }

  // The smallest rectangle holding both. An empty rectangle still counts with
  // its origin, so the union of a list starts from its first element.
  Rect united(const Rect& other) const {
    const double left = std::min(minX(), other.minX());
    const double top = std::min(minY(), other.minY());
    const double right = std::max(maxX(), other.maxX());
    const double bottom = std::max(maxY(), other.maxY());
    return Rect{left, top, right - left, bottom - top};
  }

  // The part of this rectangle inside `area`; nothing when they do not meet.
  // Rectangles that only touch along an edge meet in a rectangle of no width
  // or no height.
  std::optional<Rect> intersection(const Rect& area) const {
    const double left = std::max(minX(), area.minX());
    const double top = std::max(minY(), area.minY());
    const double right = std::min(maxX(), area.maxX());
    const double bottom = std::min(maxY(), area.maxY());
    if (right < left || bottom < top) return std::nullopt;
    return Rect{left, top, right - left, bottom - top};
  }

  // Whether the two share an area larger than zero.
  bool intersects(const Rect& area) const {
    const auto common = intersection(area);
    return common && !common->isEmpty();
  }

  bool contains(Point point) const {
    return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
  }

  // Moved in by `dx` on the left and the right and by `dy` at the top and the
  // bottom (outwards when negative). A side that would turn negative shrinks
  // to nothing around the middle.
  Rect insetBy(double dx, double dy) const {
    const double newWidth = width - 2 * dx;
    const double newHeight = height - 2 * dy;
    return Rect{newWidth >= 0 ? x + dx : midX(), newHeight >= 0 ? y + dy : midY(), std::max(newWidth, 0.0),
                std::max(newHeight, 0.0)};
  }

  // The smallest rectangle of whole points that holds this one: the origin
  // rounded down, the far edges rounded up.
  Rect integral() const {
    const double left = std::floor(minX());
    const double top = std::floor(minY());
    return Rect{left, top, std::ceil(maxX()) - left, std::ceil(maxY()) - top};
  }

  bool operator==(const Rect&) const = default;
};

}  // namespace tavrin
