#pragma once

#include <sys/resource.h>

namespace tavrin::bench {

// Processor time of the whole process so far (every thread, user and
// system), in seconds.
inline double processSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace tavrin::bench
