#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace qel {

// Picks the display mode that comes closest to a wanted desktop size, for a
// fit made by switching a physical display's mode.
struct FitModeChoice {
  struct Mode {
    int width = 0;  // points
    int height = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool operator==(const Mode&) const = default;
  };

  // The index of the best mode for `width` x `height` points: the aspect
  // ratio weighs eight times as much as the area (both on a log scale), and
  // a HiDPI mode beats a non-HiDPI one of the same size. Of equal costs the
  // first wins. Nothing for a wanted side of 0 or less or an empty list.
  static std::optional<size_t> best(int width, int height, const std::vector<Mode>& modes);
  // The cost behind that choice; infinite for a mode without a positive size.
  static double cost(int width, int height, const Mode& mode);
};

}  // namespace qel
