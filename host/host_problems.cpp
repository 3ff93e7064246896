#include "host/host_problems.h"

#include <algorithm>

namespace qel::app {

void HostProblems::set(const std::string& topic, std::vector<std::string> lines) {
  auto found = std::find_if(topics_.begin(), topics_.end(), [&](const Topic& t) { return t.name == topic; });
  if (found == topics_.end()) {
    if (lines.empty()) return;
    topics_.push_back({topic, std::move(lines)});
  } else if (lines.empty()) {
    topics_.erase(found);
  } else if (found->lines != lines) {
    found->lines = std::move(lines);
  } else {
    return;
  }
  changes_.tell();
}

std::vector<std::string> HostProblems::lines() const {
  std::vector<std::string> all;
  for (const auto& topic : topics_) all.insert(all.end(), topic.lines.begin(), topic.lines.end());
  return all;
}

}  // namespace qel::app
