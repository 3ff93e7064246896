#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace tavrin::test {

// Kibibytes on one line of /proc/self/status ("VmRSS:", "VmHWM:"); 0 when
// the line is missing.
inline long statusKiB(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  return 0;
}

}  // namespace tavrin::test
