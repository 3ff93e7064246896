#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "device/panel/panel_layout.h"

namespace tavrin {

inline std::string describe(const Rect& r) {
  std::ostringstream out;
  out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
  return out.str();
}

// Rectangles equal within `tolerance` on every field.
inline testing::AssertionResult near(const Rect& actual, const Rect& expected, double tolerance = 1e-6) {
  const bool same = std::abs(actual.x - expected.x) <= tolerance && std::abs(actual.y - expected.y) <= tolerance &&
                    std::abs(actual.width - expected.width) <= tolerance &&
                    std::abs(actual.height - expected.height) <= tolerance;
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure() << describe(actual) << " is not " << describe(expected);
}

// A 44-point round button at this origin.
inline Rect button(double x, double y) { return Rect{x, y, 44, 44}; }

}  // namespace tavrin
