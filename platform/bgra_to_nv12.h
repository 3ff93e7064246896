#pragma once

#include <cstdint>

#include "platform/picture.h"

namespace platform {

// A rectangle of a picture, in pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// Converts screen pixels (BGRA, 8 bits each, full range, alpha ignored) into
// NV12, BT.709 video range, without scaling: the source is as large as the
// target. Each luma sample is rounded from its pixel, each chroma pair from
// the mean of its 2x2 block, all in fixed point; results are exact to the
// nearest level (white 235/128/128, red 63/102/240).
//
// Only `evenArea(area)` is converted (whole 2x2 blocks inside the picture),
// so that a change of a few pixels costs a few pixels; the rest of `target`
// is left as it is. Uses AVX2 where the processor has it, with the same
// arithmetic (the same bytes) as the plain code.
class BgraToNv12 {
 public:
  // `source` holds the pixels of `evenArea(area)`: it points at its top-left
  // pixel, `sourceStride` bytes from one row to the next.
  static void convert(const uint8_t* source, int sourceStride, Picture& target, PixelRect area);
  // The same with the plain code only; for tests and benchmarks.
  static void convertPlain(const uint8_t* source, int sourceStride, Picture& target, PixelRect area);
  // `area` widened to even edges and clipped to the whole 2x2 blocks of a
  // picture of that size (an odd last column or row is never converted);
  // empty (zero width or height) when nothing of it lies inside.
  static PixelRect evenArea(PixelRect area, int width, int height);
};

}  // namespace platform
