#pragma once

#include <memory>
#include <stop_token>

#include "platform/image_codec.h"

namespace platform::linux {

// Pictures through libvips. The library starts once per process with its
// operation cache off, one worker thread per picture, and every loader blocked except those of PNG, JPEG,
// TIFF, GIF, HEIF and WebP, so the document, vector and catch-all loaders
// never see outside bytes. The loader is chosen from the first bytes; the
// header is read and the size checked before any pixel is decoded, and a
// truncated file gives nothing rather than a half-grey picture. Library
// warnings are dropped: a picture it cannot read simply gives nothing.
class VipsImageCodec final : public ImageCodec {
 public:
  // Starts libvips; where it cannot start, every picture gives nothing.
  static std::shared_ptr<VipsImageCodec> make();

  std::optional<tavrin::PictureHeader> header(std::span<const uint8_t> bytes) override;
  // Shrinks while decoding where the format allows (JPEG, WebP). TIFF and
  // HEIF are decoded from their main picture, never from a smaller page or
  // an embedded preview.
  std::optional<tavrin::Bytes> jpeg(std::span<const uint8_t> bytes, int64_t longestSide, double quality) override;
  // Deflate-compressed, so a large screenshot does not become hundreds of
  // megabytes of raw pixels.
  std::optional<tavrin::Bytes> tiff(std::span<const uint8_t> bytes) override;
  // Quickly compressed: it is made for another program here to read once.
  // A stop asked kills the picture's evaluation at its next strip.
  std::optional<tavrin::Bytes> png(std::span<const uint8_t> bytes, int64_t maxPixels, std::stop_token stop) override;
  // Read with zbar from the picture in 8-bit grey, transparency on white.
  std::vector<std::string> qrCodes(std::span<const uint8_t> bytes, int64_t maxPixels) override;
  // Kills every picture being evaluated at its next strip.
  void abandon() override;

 private:
  VipsImageCodec() = default;
  std::stop_source abandoned_;
};

}  // namespace platform::linux
