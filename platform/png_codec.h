#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/text.h"

namespace platform {

// An 8-bit RGBA bitmap, rows top to bottom, `bytesPerRow` apart (at least
// width x 4).
struct RGBABitmap {
  int width = 0;
  int height = 0;
  size_t bytesPerRow = 0;
  // Whether colour samples are already multiplied by alpha.
  bool premultiplied = true;
  std::vector<uint8_t> pixels;  // bytesPerRow x height bytes

  bool operator==(const RGBABitmap&) const = default;
};

// PNG files from and to bitmaps (libpng).
class PNGCodec {
 public:
  // A PNG file (8-bit RGBA, no extra chunks); nothing for a bitmap whose
  // size does not match its pixels, or when encoding fails.
  static std::optional<tavrin::Bytes> encode(const RGBABitmap& bitmap);
  // The picture as straight-alpha RGBA, tightly packed; nothing for data
  // that is not a PNG file or a picture larger than `maxPixels`.
  static std::optional<RGBABitmap> decode(const tavrin::Bytes& png, size_t maxPixels = 64u << 20);
};

}  // namespace platform
