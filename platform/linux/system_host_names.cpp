#include "platform/linux/system_host_names.h"

#include <unistd.h>

#include "core/bounded_file.h"

namespace platform::linux {

namespace {

// The first shell word of `text`: quotes removed, escapes applied.
std::optional<std::string> shellValue(std::string_view text) {
  std::string value;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        value += c;
    } else if (c == '\\' && i + 1 < text.size()) {
      value += text[++i];
    } else if (quote == '"') {
      if (c == '"')
        quote = 0;
      else
        value += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ' ' || c == '\t') {
      break;  // the rest is a comment or another word
    } else {
      value += c;
    }
  }
  if (quote != 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> SystemHostNames::prettyNameIn(std::string_view machineInfo) {
  constexpr std::string_view key = "PRETTY_HOSTNAME=";
  std::optional<std::string> found;
  while (!machineInfo.empty()) {
    const size_t end = machineInfo.find('\n');
    std::string_view line = machineInfo.substr(0, end);
    machineInfo = end == std::string_view::npos ? std::string_view() : machineInfo.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.starts_with(key)) found = shellValue(line.substr(key.size()));  // the last assignment holds
  }
  return found;
}

std::optional<std::string> SystemHostNames::prettyName() {
  // The file holds a handful of short lines; a larger one is no machine-info.
  const auto read = tavrin::BoundedRead::of(machineInfo_, 65536);
  if (read.outcome != tavrin::BoundedRead::Outcome::read) return std::nullopt;
  return prettyNameIn(read.bytes);
}

std::optional<std::string> SystemHostNames::hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  return std::string(name);
}

}  // namespace platform::linux
