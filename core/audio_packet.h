#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/text.h"

namespace tavrin {

// A run of AAC access units of the sound stream, host to device. Binary
// message with tag 3; integers little-endian:
//   tag u8 | seq u32 | cookie length u16 | cookie | U u8 | U x (length u16, unit)
// The message ends exactly after the last unit.
struct AudioPacket {
  static constexpr uint8_t tag = 3;

  // Fixed facts of the sound stream.
  static constexpr double sampleRate = 48000;
  static constexpr uint32_t channels = 2;
  static constexpr uint32_t framesPerPacket = 1024;
  static constexpr int minKbps = 32;
  static constexpr int maxKbps = 256;

  uint32_t seq = 0;
  // The decoder configuration (AudioSpecificConfig) as the encoder gives it;
  // may be empty.
  Bytes cookie;
  // Each one AAC access unit of `framesPerPacket` sample frames.
  std::vector<Bytes> units;

  // Nothing when the record does not fit the layout (a cookie or unit over
  // 65,535 bytes, more than 255 units).
  std::optional<Bytes> encoded() const;
  // Nothing for anything but one whole packet with no byte after it.
  static std::optional<AudioPacket> decode(std::span<const uint8_t> message);

  bool operator==(const AudioPacket&) const = default;
};

}  // namespace tavrin
