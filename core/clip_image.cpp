#include "core/clip_image.h"

#include <algorithm>

namespace tavrin {

std::vector<ClipChunk> ClipImage::chunks(std::span<const uint8_t> bytes, ClipImageFormat format, uint32_t transfer) {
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

std::optional<ClipPicture> ClipImage::prepare(std::span<const uint8_t> bytes, size_t maxBytes, PictureCodec& codec) {
  const auto header = codec.header(bytes);
  if (!header) return std::nullopt;
  if (bytes.size() <= maxBytes) {
    if (header->type == PictureType::png) return ClipPicture{Bytes(bytes.begin(), bytes.end()), ClipImageFormat::png};
    if (header->type == PictureType::jpeg) {
      return ClipPicture{Bytes(bytes.begin(), bytes.end()), ClipImageFormat::jpeg};
    }
  }
  int64_t size = std::max(header->width.value_or(unknownSide), header->height.value_or(unknownSide));
  while (true) {
    if (auto encoded = codec.jpeg(bytes, size, jpegQuality); encoded && encoded->size() <= maxBytes) {
      return ClipPicture{std::move(*encoded), ClipImageFormat::jpeg};
    }
    // Sizes below 256 are never tried: from 4096 the last one is 306.
    if (size <= 1023 / 3) return std::nullopt;
    size = size / 4 * 3 + size % 4 * 3 / 4;  // 3 x size / 4, safe from overflow
  }
}

}  // namespace tavrin
