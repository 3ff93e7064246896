#include "core/clip_chunk.h"

#include "core/byte_reader.h"

namespace tavrin {

std::optional<ClipImageFormat> clipImageFormat(uint8_t rawValue) {
  switch (rawValue) {
    case 1:
      return ClipImageFormat::png;
    case 2:
      return ClipImageFormat::jpeg;
    default:
      return std::nullopt;
  }
}

std::string_view uti(ClipImageFormat format) { return format == ClipImageFormat::jpeg ? "public.jpeg" : "public.png"; }

std::string_view mimeType(ClipImageFormat format) {
  return format == ClipImageFormat::jpeg ? "image/jpeg" : "image/png";
}

Bytes ClipChunk::encoded() const {
  ByteWriter out(headerBytes + payload.size());
  out.u8(tag);
  out.u32(transfer);
  out.u16(index);
  out.u16(count);
  out.u8(static_cast<uint8_t>(format));
  out.append(payload);
  return std::move(out).take();
}

std::optional<ClipChunk> ClipChunk::decode(std::span<const uint8_t> message) {
  if (message.size() < headerBytes || message[0] != tag) return std::nullopt;
  const size_t payloadSize = message.size() - headerBytes;
  if (payloadSize == 0 || payloadSize > payloadBytes) return std::nullopt;
  ByteReader reader(message, 1);
  ClipChunk chunk;
  chunk.transfer = *reader.u32();
  chunk.index = *reader.u16();
  chunk.count = *reader.u16();
  const auto format = clipImageFormat(*reader.u8());
  if (!format) return std::nullopt;
  if (chunk.count < 1 || chunk.index >= chunk.count || chunk.count > maxCount) return std::nullopt;
  chunk.format = *format;
  chunk.payload = reader.rest();
  return chunk;
}

}  // namespace tavrin
