#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/text.h"

namespace tavrin {

// One piece of a shelf file, both directions. Binary message with tag 5;
// integers little-endian:
//   tag u8 | transfer u32 | index u32 | count u32 | payload (to the end)
struct FileChunk {
  static constexpr uint8_t tag = 5;
  static constexpr size_t headerBytes = 13;
  // The most payload bytes in one piece.
  static constexpr size_t payloadBytes = 61440;
  // The pieces of the largest shelf file (1 GiB).
  static constexpr uint32_t maxCount = 17477;

  uint32_t transfer = 0;
  uint32_t index = 0;
  uint32_t count = 0;
  Bytes payload;

  // Number of pieces for a file of `size` bytes: 1 for an empty file (or a
  // negative size), else size / 61440 rounded up. Sizes beyond what 32 bits
  // can count give the largest count rather than a wrapped one.
  static uint32_t countFor(int64_t size);

  // The encoder does not check the limits; the producers keep to them.
  Bytes encoded() const;
  // Nothing unless count is 1 to 17,477, index is below count and the payload
  // has at most 61,440 bytes (an empty payload is allowed).
  static std::optional<FileChunk> decode(std::span<const uint8_t> message);

  bool operator==(const FileChunk&) const = default;
};

}  // namespace tavrin
