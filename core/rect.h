#pragma once

#include <algorithm>

namespace tavrin {

// A point in a coordinate space with y growing downwards.
struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
};

// A width and a height.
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

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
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

  bool operator==(const Rect&) const = default;
};

}  // namespace tavrin
