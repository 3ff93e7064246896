#pragma once

#include <cstdint>
#include <optional>

#include "core/wire_coding.h"

namespace tavrin {

// The size of a device's viewing area, from which the host computes the
// desktop of a display fitted to it.
struct FitSize {
  double width = 0;   // in the device's points
  double height = 0;  // in the device's points
  double scale = 0;   // the device's pixels per point

  // A desktop size in host points.
  struct Points {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const Points&) const = default;
  };

  // The same size when width and height are finite and within 50 to 20000
  // and scale is finite, above 0 and at most 4; else nothing. Never clamps.
  std::optional<FitSize> validated() const;

  // The desktop, in points of a display drawn at two pixels per point, that
  // keeps the device's proportions: the short side raised to at least
  // `minShort` points, then the long side capped at `maxLongPixels` pixels,
  // each side floored to a multiple of 8 and at least 8. Nothing when the
  // size is so extreme (a vanishing scale) that the arithmetic leaves the
  // finite range or the result does not fit an int64.
  std::optional<Points> desktopPoints(double minShort, double maxLongPixels) const;

  // Whether `other` leads to practically the same desktop (each side within
  // 4 points, with minShort 600 and maxLongPixels 3840). False for an absent
  // size or one without a defined desktop.
  bool sameDesktop(const std::optional<FitSize>& other) const;

  bool operator==(const FitSize&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("width", self.width);
    v("height", self.height);
    v("scale", self.scale);
  }
};

}  // namespace tavrin
