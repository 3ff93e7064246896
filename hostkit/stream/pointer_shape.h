#pragma once

#include <cstdint>
#include <vector>

namespace qel {

// The pointer's picture at the scale of the video.
struct PointerShape {
  // Bitmap size in picture pixels, each at least 1.
  int width = 0;
  int height = 0;
  // width x height x 4 bytes, rows top to bottom: red, green, blue, alpha,
  // sRGB with premultiplied alpha.
  std::vector<uint8_t> pixels;
  // Hot spot from the bitmap's top-left corner, in picture pixels.
  double hotX = 0;
  double hotY = 0;

  bool operator==(const PointerShape&) const = default;
};

// Where the bitmap's top-left corner lies in the picture (pointer position
// minus hot spot); may be negative. A place that is not visible is at (0, 0).
struct PointerPlace {
  bool visible = false;
  int x = 0;
  int y = 0;

  bool operator==(const PointerPlace&) const = default;
};

}  // namespace qel
