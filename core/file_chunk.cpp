#include "core/file_chunk.h"

#include <limits>

#include "core/byte_reader.h"
#include "core/shelf_item.h"

namespace tavrin {

static_assert(FileChunk::maxCount == (ShelfItem::maxFileBytes + FileChunk::payloadBytes - 1) / FileChunk::payloadBytes);

uint32_t FileChunk::countFor(int64_t size) {
  if (size <= 0) return 1;
  const uint64_t pieces = (static_cast<uint64_t>(size) + payloadBytes - 1) / payloadBytes;
  if (pieces > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(pieces);
}

Bytes FileChunk::encoded() const {
  ByteWriter out(headerBytes + payload.size());
  out.u8(tag);
  out.u32(transfer);
  out.u32(index);
  out.u32(count);
  out.append(payload);
  return std::move(out).take();
}

std::optional<FileChunk> FileChunk::decode(std::span<const uint8_t> message) {
  if (message.size() < headerBytes || message[0] != tag) return std::nullopt;
  if (message.size() - headerBytes > payloadBytes) return std::nullopt;
  ByteReader reader(message, 1);
  FileChunk chunk;
  chunk.transfer = *reader.u32();
  chunk.index = *reader.u32();
  chunk.count = *reader.u32();
  if (chunk.count < 1 || chunk.index >= chunk.count || chunk.count > maxCount) return std::nullopt;
  chunk.payload = reader.rest();
  return chunk;
}

}  // namespace tavrin
