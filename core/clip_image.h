#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/clip_chunk.h"

namespace tavrin {

// A picture's bytes with their format.
struct ClipPicture {
  Bytes data;
  ClipImageFormat format = ClipImageFormat::png;

  bool operator==(const ClipPicture&) const = default;
};

// Clipboard pictures on the wire.
struct ClipImage {
  // The largest picture that is cut into pieces and sent (10 MiB), and the most
  // bytes a reassembled picture may have.
  static constexpr size_t maxBytes = 10485760;

  // The picture cut into pieces of 32,768 bytes (the last one shorter), in
  // index order, all with `transfer` and `format`. Empty for no bytes or more
  // than `maxBytes`: such a picture cannot be sent.
  static std::vector<ClipChunk> chunks(std::span<const uint8_t> bytes, ClipImageFormat format, uint32_t transfer);
};

static_assert(ClipImage::maxBytes == ClipChunk::maxCount * ClipChunk::payloadBytes);

}  // namespace tavrin
