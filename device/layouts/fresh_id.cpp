#include "device/layouts/fresh_id.h"

#include <atomic>
#include <cstdint>

namespace tavrin {

Uuid freshId() {
  if (auto id = Uuid::random()) return *id;
  static std::atomic<uint64_t> counter{0};
  Uuid fallback;
  uint64_t value = ++counter;
  for (size_t i = 0; i < 8; ++i, value >>= 8) fallback.bytes[15 - i] = static_cast<uint8_t>(value);
  return fallback;
}

}  // namespace tavrin
