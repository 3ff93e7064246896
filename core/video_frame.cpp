#include "core/video_frame.h"

#include <limits>

#include "core/byte_reader.h"

namespace tavrin {

std::optional<Bytes> VideoFrame::encoded() const {
  if (parameterSets.size() > std::numeric_limits<uint8_t>::max()) return std::nullopt;
  if (payload.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  size_t size = 1 + 4 + 2 + 2 + 1 + 1 + 4 + payload.size();
  for (const auto& set : parameterSets) {
    if (set.size() > std::numeric_limits<uint16_t>::max()) return std::nullopt;
    size += 2 + set.size();
  }
  ByteWriter out(size);
  out.u8(tag);
  out.u32(seq);
  out.u16(width);
  out.u16(height);
  out.u8(isKey ? 1 : 0);
  out.u8(static_cast<uint8_t>(parameterSets.size()));
  for (const auto& set : parameterSets) out.shortBytes(set);
  out.u32(static_cast<uint32_t>(payload.size()));
  out.append(payload);
  return std::move(out).take();
}

std::optional<VideoFrame> VideoFrame::decode(std::span<const uint8_t> message) {
  if (message.empty() || message[0] != tag) return std::nullopt;
  ByteReader reader(message, 1);
  const auto seq = reader.u32();
  const auto width = reader.u16();
  const auto height = reader.u16();
  const auto key = reader.u8();
  const auto setCount = reader.u8();
  if (!seq || !width || !height || !key || !setCount) return std::nullopt;

  VideoFrame frame;
  frame.seq = *seq;
  frame.width = *width;
  frame.height = *height;
  frame.isKey = (*key & 1) != 0;
  auto sets = reader.shortBytesList(*setCount);
  if (!sets) return std::nullopt;
  frame.parameterSets = std::move(*sets);
  const auto payloadLength = reader.u32();
  if (!payloadLength) return std::nullopt;
  auto payload = reader.bytes(*payloadLength);
  if (!payload) return std::nullopt;
  frame.payload = std::move(*payload);
  return frame;
}

}  // namespace tavrin
