#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/text.h"
#include "fuzz/fuzz_check.h"

namespace fuzz {

inline std::optional<tavrin::Bytes> bytesOf(const std::optional<tavrin::Bytes>& bytes) { return bytes; }
inline std::optional<tavrin::Bytes> bytesOf(tavrin::Bytes bytes) { return bytes; }

// A binary frame decoder given any bytes: it yields a frame or nothing, and a
// frame it yields writes back to bytes that read as the same frame. With
// `exact`, the written bytes are the message itself (frames that refuse or
// cannot have trailing bytes and keep every bit).
template <class Frame>
void checkFrame(const uint8_t* data, size_t size, bool exact) {
  const std::span<const uint8_t> message(data, size);
  const auto frame = Frame::decode(message);
  if (!frame) return;
  FUZZ_CHECK(size > 0 && data[0] == Frame::tag);
  const auto written = bytesOf(frame->encoded());
  FUZZ_CHECK(written.has_value());
  FUZZ_CHECK(Frame::decode(*written) == frame);
  if (exact) FUZZ_CHECK(std::equal(written->begin(), written->end(), message.begin(), message.end()));
}

}  // namespace fuzz
