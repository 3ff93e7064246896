#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace tavrin::test {

// Kibibytes on one line of /proc/self/status ("VmRSS:", "VmHWM:"), or of
// another process's; 0 when the line is missing.
inline long statusKiB(std::string_view key, const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  return 0;
}

// Whether process `pid` is gone or a zombie waiting to be reaped: either
// way no longer running.
inline bool processEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // "pid (name) state ...": the name may hold spaces and brackets.
  const auto named = line.rfind(')');
  return named != std::string::npos && named + 2 < line.size() && line[named + 2] == 'Z';
}

// Whether process `pid` waits in a timed sleep: a `sleep` command past its
// start (what it opened while it started, its locale, is closed again).
inline bool processAsleep(int pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  return std::getline(wchan, where) && where.find("nanosleep") != std::string::npos;
}

}  // namespace tavrin::test
