#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

#include "core/picture_codec.h"

namespace platform {

// Pictures of the kinds a clipboard exchange accepts (PNG, JPEG, TIFF, GIF,
// HEIC/HEIF, WebP), decoded and re-encoded by the system's image library.
// Every picture comes from outside, so a backend reads only these kinds,
// chosen by their first bytes, and refuses one whose header announces more
// than `maxPixels` before decoding anything.
class ImageCodec : public tavrin::PictureCodec {
 public:
  // 256 megapixels (16,384 x 16,384): enough for any camera or screen, far
  // below what a few kilobytes of crafted header can ask for.
  static constexpr int64_t maxPixels = int64_t(1) << 28;

  // The kind of picture the bytes start like, or nothing. A HEIF file counts
  // as "public.heic" when any of its brands is one of HEVC pictures, as
  // "public.heif" for the plain HEIF brands, and as nothing otherwise (AVIF).
  static std::optional<tavrin::PictureType> sniff(std::span<const uint8_t> bytes);

  // The whole picture as a TIFF, for programs that read pictures from a
  // clipboard only in that form: pixels as stored, compressed without loss.
  // Nothing for bytes that are no picture it reads. Decodes the picture.
  virtual std::optional<tavrin::Bytes> tiff(std::span<const uint8_t> bytes) = 0;
  // The whole picture as a PNG, upright, for programs that take pictures
  // from a clipboard only in that form. Nothing for bytes that are no
  // picture it reads, for a picture of more than `maxPixels` pixels, and
  // once `stop` is asked, which ends the work under way within moments.
  // Decodes the picture; a codec that makes no PNG gives nothing.
  virtual std::optional<tavrin::Bytes> png(std::span<const uint8_t> bytes, int64_t maxPixels, std::stop_token stop) {
    (void)bytes;
    (void)maxPixels;
    (void)stop;
    return std::nullopt;
  }
  // The process is ending: the work under way ends within moments with
  // nothing, and every later call gives nothing at once, so that no thread
  // that decodes or encodes a large picture holds the stop.
  virtual void abandon() {}
};

}  // namespace platform
