#include "platform/large_blocks.h"

#include <malloc.h>

namespace platform {

bool mapLargeBlocksApart(size_t from) {
  // A threshold set by hand stays where it is set.
  return ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(from)) == 1;
}

bool keepFewHeaps(int heaps) { return ::mallopt(M_ARENA_MAX, heaps) == 1; }

void giveBackFreedMemory() { ::malloc_trim(0); }

}  // namespace platform
