#include "hostkit/stream/stuck_sound_watch.h"

#include <algorithm>

namespace qel {

bool StuckSoundWatch::feed(uint64_t fingerprint, bool silent) {
  if (silent) {
    repeats_ = 0;
  } else if (std::find(recent_.begin(), recent_.end(), fingerprint) != recent_.end()) {
    ++repeats_;
  } else {
    repeats_ = 0;
  }
  recent_.push_back(fingerprint);
  while (recent_.size() > kept) recent_.pop_front();
  if (repeats_ > allowedRepeats) {
    repeats_ = 0;
    return true;
  }
  return false;
}

uint64_t StuckSoundWatch::fingerprint(const tavrin::AudioBuffer& buffer) {
  uint64_t hash = fnvOffsetBasis;
  for (const auto& bytes : buffer.buffers) {
    for (const uint8_t byte : bytes) {
      hash ^= byte;
      hash *= fnvPrime;
    }
  }
  return hash;
}

}  // namespace qel
