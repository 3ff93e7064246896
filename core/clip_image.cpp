#include "core/clip_image.h"

#include <algorithm>

namespace tavrin {

std::vector<ClipChunk> ClipImage::chunks(std::span<const uint8_t> bytes, ClipImageFormat format,
                                         uint32_t transfer) {
  if (bytes.empty() || bytes.size() > maxBytes) return {};
  const size_t count = (bytes.size() + ClipChunk::payloadBytes - 1) / ClipChunk::payloadBytes;
  std::vector<ClipChunk> pieces;
  pieces.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t start = i * ClipChunk::payloadBytes;
    const auto part = bytes.subspan(start, std::min(ClipChunk::payloadBytes, bytes.size() - start));
    pieces.push_back(ClipChunk{transfer, static_cast<uint16_t>(i), static_cast<uint16_t>(count), format,
                               Bytes(part.begin(), part.end())});
  }
  return pieces;
}

}  // namespace tavrin
