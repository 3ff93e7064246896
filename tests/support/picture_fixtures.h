#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/picture_codec.h"
#include "core/text.h"

namespace tavrin::test {

// Pictures for the codec tests, made at test time by libvips' own savers.
struct PictureFixture {
  PictureType type = PictureType::png;
  int width = 64;
  int height = 48;
  // An EXIF orientation tag to write (JPEG and TIFF); 0 writes none.
  int orientation = 0;
  // The left half fully transparent (PNG, TIFF, GIF, WebP, HEIF).
  bool transparentLeft = false;
  // Random pixels, which no encoder can make small.
  bool noise = false;
};

// The stored picture is a grey gradient whose top-left quarter is pure red,
// so a test can tell where the picture's top-left corner ended up. HEIF
// pictures are encoded by the heif_fixture program: the HEVC encoder keeps
// blocks it never frees, which must not count against the tests.
Bytes makePicture(const PictureFixture& fixture);
// The same, always encoded in this process.
Bytes makePictureHere(const PictureFixture& fixture);

// A picture decoded to 8-bit pixels, as stored in its file.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::vector<uint8_t> pixels;
  bool hasExif = false;
  bool hasOrientation = false;
  bool hasProfile = false;
  // The samples at (x, y).
  std::vector<int> at(int x, int y) const;
};
std::optional<DecodedPicture> decodePicture(const Bytes& bytes);

// `png` with a private ancillary chunk inserted after its header chunk, so the
// file is exactly `total` bytes long (at least 12 more than `png`).
Bytes padPNG(const Bytes& png, size_t total);
// `picture` (PNG, JPEG or GIF) with its header rewritten to announce
// `width` x `height` pixels; the picture data stays as it was.
Bytes announcing(const Bytes& picture, uint16_t width, uint16_t height);
// A well-formed PNG header announcing `width` x `height` RGBA pixels,
// followed by a few bytes of picture data and the end chunk.
Bytes pngAnnouncing(uint32_t width, uint32_t height);

}  // namespace tavrin::test
