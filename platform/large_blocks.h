#pragma once

#include <cstddef>

namespace platform {

// Large blocks (pictures, encoder frames, big packets) get pages of their own,
// given back to the system when the block is freed. By default the C library
// starts keeping such blocks in its heaps once the first one is freed, in the
// heap of whichever thread freed it; a host that makes and drops encoders
// session after session then stays tens of megabytes bigger than what it
// uses. From 64 KiB on: an encoder for a small picture makes many blocks of
// 64-256 KiB, and in a heap each small object made while they lived kept the
// space they left resident (about 1.5 MB more after a hundred sessions);
// the page faults of mapping them apart cost no measurable processor time
// at 1080p and 60 frames a second. Call once at start, before threads. False
// when the library refused.
bool mapLargeBlocksApart(size_t from = 64 * 1024);

// Every thread that allocates gets a heap of its own from the C library, up
// to eight per core, and memory freed in it stays with that heap. The host's
// threads are few (a pool of four) but encoders start and end threads of
// their own session after session, each leaving a heap with its freed
// blocks resident. A cap of two heaps kept the settled size about 3 MB
// lower with no loss of throughput in the soak benchmark. Call once at
// start, before threads. False when the library refused.
inline constexpr int hostHeaps = 2;
bool keepFewHeaps(int heaps = hostHeaps);

// Hands the heap's free pages back to the system now. A large list parsed
// or encoded (tens of thousands of small nodes) leaves its freed memory
// spread through the heaps, where the C library keeps it resident; after
// such work this gives it back (hundreds of megabytes for the largest
// lists) at the cost of a walk over the free blocks. Any thread.
void giveBackFreedMemory();

}  // namespace platform
