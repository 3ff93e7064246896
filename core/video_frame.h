#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/text.h"

namespace tavrin {

// One H.264-coded picture of the screen stream, host to device. Binary message
// with tag 2; integers little-endian:
//   tag u8 | seq u32 | width u16 | height u16 | key u8 | N u8 |
//   N x (length u16, parameter set) | payload length u32 | payload
struct VideoFrame {
  static constexpr uint8_t tag = 2;

  uint32_t seq = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  bool isKey = false;
  // Sequence and picture parameter sets, without start codes.
  std::vector<Bytes> parameterSets;
  // NAL units each behind a 4-byte big-endian length, exactly as the encoder
  // gave them; never rewritten here.
  Bytes payload;

  // The frame's bytes in one buffer sized before the first byte is written;
  // nothing when the record does not fit the layout (more than 255 parameter
  // sets, one over 65,535 bytes, a payload of 4 GiB or more).
  std::optional<Bytes> encoded() const;
  // The record read from one message, or nothing when it is not a whole video
  // frame. Bytes after the payload are not looked at.
  static std::optional<VideoFrame> decode(std::span<const uint8_t> message);

  bool operator==(const VideoFrame&) const = default;
};

}  // namespace tavrin
