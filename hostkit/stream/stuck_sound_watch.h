#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "core/audio_buffer.h"

namespace qel {

// Notices a tap that keeps handing over the same sound (one that stopped
// following the real output): too many loud buffers in a row that were all
// seen among the last few. Silence repeats naturally and never counts.
class StuckSoundWatch {
 public:
  static constexpr size_t kept = 64;
  // Stuck at the first repeat past this many in a row.
  static constexpr int allowedRepeats = 46;
  static constexpr uint64_t fnvOffsetBasis = 0xcbf29ce484222325ULL;
  static constexpr uint64_t fnvPrime = 0x100000001b3ULL;

  // True when the tap counts as stuck; the count then starts again.
  bool feed(uint64_t fingerprint, bool silent);
  // FNV-1a (64 bits) over the bytes of every buffer in order.
  static uint64_t fingerprint(const tavrin::AudioBuffer& buffer);

  int repeats() const { return repeats_; }
  const std::deque<uint64_t>& recent() const { return recent_; }

 private:
  std::deque<uint64_t> recent_;
  int repeats_ = 0;
};

}  // namespace qel
