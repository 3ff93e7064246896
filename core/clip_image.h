#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/clip_chunk.h"
#include "core/picture_codec.h"

namespace tavrin {

// A picture's bytes with their format.
struct ClipPicture {
  Bytes data;
  ClipImageFormat format = ClipImageFormat::png;

  bool operator==(const ClipPicture&) const = default;
};

// Clipboard pictures: fitted under a byte limit, and cut for the wire.
struct ClipImage {
  // The largest picture that is cut into pieces and sent (10 MiB), the most
  // bytes a reassembled picture may have, and the limit every caller of
  // `prepare` passes.
  static constexpr size_t maxBytes = 10485760;
  // Quality of a re-encoded picture.
  static constexpr double jpegQuality = 0.85;
  // Longest side tried first when the header gives no size.
  static constexpr int64_t unknownSide = 4096;

  // The picture fitted under `maxBytes`. A PNG or JPEG that fits comes back
  // unchanged; anything else, and anything larger, is re-encoded as JPEG at
  // the picture's larger side, then at three quarters of the last size
  // (rounded down) while three times that size is over 1023, until one
  // fits. Nothing for bytes `codec` cannot read, and when no size fits.
  // Decodes pictures: call it off the main thread.
  static std::optional<ClipPicture> prepare(std::span<const uint8_t> bytes, size_t maxBytes, PictureCodec& codec);

  // The picture cut into pieces of 32,768 bytes (the last one shorter), in
  // index order, all with `transfer` and `format`. Empty for no bytes or more
  // than `maxBytes`: such a picture cannot be sent.
  static std::vector<ClipChunk> chunks(std::span<const uint8_t> bytes, ClipImageFormat format, uint32_t transfer);
};

static_assert(ClipImage::maxBytes == ClipChunk::maxCount * ClipChunk::payloadBytes);

}  // namespace tavrin
