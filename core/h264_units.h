#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/text.h"

namespace tavrin {

// Conversions between the forms an H.264 stream takes: Annex B (units after
// 00 00 01 start codes), and the length-prefixed form where each unit follows
// its length as N bytes big-endian (the wire carries N = 4).
struct H264Units {
  using View = std::span<const uint8_t>;

  static constexpr uint8_t sps = 7;
  static constexpr uint8_t pps = 8;
  static constexpr uint8_t accessUnitDelimiter = 9;
  static constexpr uint8_t idrSlice = 5;

  static uint8_t type(View unit) { return unit.empty() ? 0 : unit[0] & 0x1f; }

  // Units of length-prefixed data with N-byte lengths (N from 1 to 3) rewritten
  // to 4-byte lengths. Nothing when N is out of range or a length or unit runs
  // past the end; empty input gives empty output.
  static std::optional<Bytes> rewriteLengths(View input, int lengthSize);

  // The units of an Annex B stream, without their start codes (three- or
  // four-byte). Bytes before the first start code are not a unit.
  static std::vector<View> splitAnnexB(View stream);

  // The units of length-prefixed data with 4-byte lengths; nothing when a
  // length or unit runs past the end.
  static std::optional<std::vector<View>> splitPrefixed(View payload);

  // Marks a High-profile sequence parameter set as Constrained High
  // (constraint_set4: progressive only; constraint_set5: no B-frames), which
  // a stream without reordering meets. Other units and profiles are left as
  // they are. The flags sit before any byte that could need escaping.
  static void markConstrainedHigh(Bytes& unit);

  // Appends a unit after its 4-byte big-endian length.
  static void appendPrefixed(Bytes& out, View unit);

  // Parameter sets and a 4-byte-prefixed payload as one Annex B access unit,
  // the form decoders read; nothing for a malformed payload.
  static std::optional<Bytes> toAnnexB(const std::vector<Bytes>& parameterSets, View payload);
};

}  // namespace tavrin
