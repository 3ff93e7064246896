#include "platform/linux/pulse_marks.h"

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/bounded_file.h"

namespace platform::linux::pulse {

namespace {

// The start time of process `pid` as /proc gives it (clock ticks since
// boot), or none when it is gone or has ended.
std::optional<std::string> startOf(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto stat = tavrin::BoundedRead::of("/proc/" + std::to_string(pid) + "/stat", 4096);
  const auto close = stat.bytes.rfind(')');
  if (stat.outcome != tavrin::BoundedRead::Outcome::read || close == std::string::npos) return std::nullopt;
  // After the name: the state (field 3) ... the start time (field 22).
  std::vector<std::string_view> fields;
  std::string_view rest(stat.bytes);
  rest.remove_prefix(close + 1);
  while (fields.size() < 20) {
    const auto begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const auto end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
  return std::string(fields[19]);
}

}  // namespace

bool isOurs(const std::string& name) {
  return name.size() > std::string_view(sinkPrefix).size() && name.rfind(sinkPrefix, 0) == 0;
}

std::string shortHash(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= uint8_t(c);
    hash *= 0x100000001b3ull;
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", unsigned(hash ^ (hash >> 32)));
  return hex;
}

std::string sinkName(const std::filesystem::path& folder, unsigned slot) {
  return std::string(sinkPrefix) + "tap." + shortHash(folder.string()) + "." + std::to_string(slot);
}

std::optional<pid_t> pidIn(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return pid_t(std::stol(std::string(digits)));
}

bool processGone(pid_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const auto stat = tavrin::BoundedRead::of("/proc/" + std::to_string(pid) + "/stat", 4096);
  const auto close = stat.bytes.rfind(')');
  return stat.outcome == tavrin::BoundedRead::Outcome::read && close != std::string::npos &&
         close + 2 < stat.bytes.size() && (stat.bytes[close + 2] == 'Z' || stat.bytes[close + 2] == 'X');
}

std::string ownerMark(pid_t pid) { return std::to_string(pid) + ":" + startOf(pid).value_or("0"); }

bool ownerRuns(const std::string& mark) {
  const auto colon = mark.find(':');
  const auto pid = colon == std::string::npos ? std::nullopt : pidIn(std::string_view(mark).substr(0, colon));
  if (!pid) return false;
  const auto start = startOf(*pid);
  return start && *start == mark.substr(colon + 1);
}

std::optional<pid_t> namedOwner(const std::string& name) {
  if (!isOurs(name)) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(std::string_view(sinkPrefix).size());
  return pidIn(rest.substr(0, rest.find('.')));
}

}  // namespace platform::linux::pulse
