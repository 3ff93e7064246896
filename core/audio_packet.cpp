#include "core/audio_packet.h"

#include <limits>

#include "core/byte_reader.h"

namespace tavrin {

std::optional<Bytes> AudioPacket::encoded() const {
  if (cookie.size() > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  if (units.size() > std::numeric_limits<uint8_t>::max()) return std::nullopt;
  size_t size = 1 + 4 + 2 + cookie.size() + 1;
  for (const auto& unit : units) {
    if (unit.size() > std::numeric_limits<uint16_t>::max()) return std::nullopt;
    size += 2 + unit.size();
  }
  ByteWriter out(size);
  out.u8(tag);
  out.u32(seq);
  out.shortBytes(cookie);
  out.u8(static_cast<uint8_t>(units.size()));
  for (const auto& unit : units) out.shortBytes(unit);
  return std::move(out).take();
}

std::optional<AudioPacket> AudioPacket::decode(std::span<const uint8_t> message) {
  if (message.empty() || message[0] != tag) return std::nullopt;
  ByteReader reader(message, 1);
  const auto seq = reader.u32();
  if (!seq) return std::nullopt;
  auto cookie = reader.shortBytes();
  if (!cookie) return std::nullopt;
  const auto unitCount = reader.u8();
  if (!unitCount) return std::nullopt;
  auto units = reader.shortBytesList(*unitCount);
  if (!units || !reader.atEnd()) return std::nullopt;
  return AudioPacket{*seq, std::move(*cookie), std::move(*units)};
}

}  // namespace tavrin
