#include "host/launch_steps.h"

#include <algorithm>

#include "core/log.h"

namespace qel::app {

void LaunchSteps::add(LaunchStep step) { steps_[std::move(step.name)] = std::move(step.run); }

void LaunchSteps::add(std::vector<LaunchStep> steps) {
  for (auto& step : steps) add(std::move(step));
}

std::vector<std::string> LaunchSteps::unplaced() const {
  std::vector<std::string> names;
  for (const auto& [name, run] : steps_)
    if (std::find(order_.begin(), order_.end(), name) == order_.end()) names.push_back(name);
  return names;
}

std::vector<std::string> LaunchSteps::run() {
  for (const auto& name : unplaced()) tavrin::Log::info("launch: the step " + name + " has no place in the order");
  std::vector<std::string> ran;
  for (const auto name : order_) {
    const auto found = steps_.find(name);
    if (found == steps_.end()) continue;
    // Taken out first: each step runs once, even if it launches again.
    auto step = std::move(found->second);
    steps_.erase(found);
    ran.emplace_back(name);
    if (step) step();
  }
  return ran;
}

}  // namespace qel::app
