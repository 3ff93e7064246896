#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/text.h"

namespace tavrin {

// The format of a clipboard or shelf picture, as its one-byte wire code.
enum class ClipImageFormat : uint8_t { png = 1, jpeg = 2 };

// Nothing for a code other than 1 or 2.
std::optional<ClipImageFormat> clipImageFormat(uint8_t rawValue);
// The pasteboard type name of the format ("public.png", "public.jpeg").
std::string_view uti(ClipImageFormat format);
// The MIME type of the format ("image/png", "image/jpeg"), for clipboards that
// name types that way.
std::string_view mimeType(ClipImageFormat format);

// One piece of a picture cut up for sending, both directions. Binary message
// with tag 4; integers little-endian:
//   tag u8 | transfer u32 | index u16 | count u16 | format u8 | payload (to the end)
struct ClipChunk {
  static constexpr uint8_t tag = 4;
  static constexpr size_t headerBytes = 10;
  // The most payload bytes in one piece.
  static constexpr size_t payloadBytes = 32768;
  // The most pieces of one transfer: 320 full pieces are the largest picture
  // that is sent (10 MiB).
  static constexpr uint16_t maxCount = 320;

  uint32_t transfer = 0;
  uint16_t index = 0;
  uint16_t count = 0;
  ClipImageFormat format = ClipImageFormat::png;
  Bytes payload;

  // The encoder does not check the limits; the producers keep to them.
  Bytes encoded() const;
  // Nothing unless count is 1 to 320, index is below count, the format code is
  // known and the payload has 1 to 32,768 bytes.
  static std::optional<ClipChunk> decode(std::span<const uint8_t> message);

  bool operator==(const ClipChunk&) const = default;
};

}  // namespace tavrin
