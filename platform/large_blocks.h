#pragma once

#include <cstddef>

namespace platform {

// Large blocks (pictures, encoder frames, big packets) get pages of their own,
// given back to the system when the block is freed. By default the C library
// starts keeping such blocks in its heaps once the first one is freed, in the
// heap of whichever thread freed it; a host that makes and drops encoders
// session after session then stays tens of megabytes bigger than what it
// uses. Call once at start, before threads. False when the library refused.
bool mapLargeBlocksApart(size_t from = 256 * 1024);

}  // namespace platform
