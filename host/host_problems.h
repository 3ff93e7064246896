#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/listeners.h"

namespace qel::app {

// What stands in the way of the host doing its work now, as the menu shows
// it: one line each, grouped by topic ("listen"), in the order the topics
// first had problems. Main queue.
class HostProblems {
 public:
  // The topic's problems now; none clears it.
  void set(const std::string& topic, std::vector<std::string> lines);
  // Every problem line, topic after topic.
  std::vector<std::string> lines() const;
  bool empty() const { return topics_.empty(); }

  // Calls `listener` each time the lines change, while the handle is kept.
  [[nodiscard]] auto listen(std::function<void()> listener) { return changes_.listen(std::move(listener)); }

 private:
  struct Topic {
    std::string name;
    std::vector<std::string> lines;
  };
  std::vector<Topic> topics_;
  tavrin::Listeners<> changes_;
};

}  // namespace qel::app
