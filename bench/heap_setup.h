#pragma once

#include <cstring>
#include <string>

#include "platform/large_blocks.h"

namespace tavrin::bench {

// The C library's heaps set up as the host's own start does, from a
// benchmark's options: --heap-as-is keeps the library's defaults;
// --arenas=N takes N malloc heaps instead of the host's (0: the library's
// default of eight per core); --mmap-from=KiB maps blocks apart from that
// size on instead of the host's threshold. Call before any thread starts.
inline void setUpHeaps(int argc, char** argv) {
  std::string arenas, from;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--heap-as-is") == 0) return;
    if (std::strncmp(argv[i], "--arenas=", 9) == 0) arenas = argv[i] + 9;
    if (std::strncmp(argv[i], "--mmap-from=", 12) == 0) from = argv[i] + 12;
  }
  if (from.empty()) {
    platform::mapLargeBlocksApart();
  } else {
    platform::mapLargeBlocksApart(std::stoul(from) * 1024);
  }
  const int heaps = arenas.empty() ? platform::hostHeaps : std::stoi(arenas);
  if (heaps > 0) platform::keepFewHeaps(heaps);
}

}  // namespace tavrin::bench
