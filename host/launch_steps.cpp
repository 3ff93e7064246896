#include "host/launch_steps.h"

#include <algorithm>
#include <stdexcept>

#include "core/log.h"

namespace qel::app {

void LaunchSteps::add(LaunchStep step) {
  auto& slot = steps_[static_cast<size_t>(step.id)];
  if (slot) throw std::logic_error("the launch step " + std::string(nameOf(step.id)) + " is contributed twice");
  // A step that does nothing still takes its place.
  slot = step.run ? std::move(step.run) : [] {};
}

void LaunchSteps::add(std::vector<LaunchStep> steps) {
  for (auto& step : steps) add(std::move(step));
}

std::vector<std::string> LaunchSteps::unplaced() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < steps_.size(); ++i) {
    const auto id = static_cast<LaunchStepId>(i);
    if (steps_[i] && std::find(order_.begin(), order_.end(), id) == order_.end()) names.emplace_back(nameOf(id));
  }
  return names;
}

std::vector<std::string> LaunchSteps::run() {
  for (const auto& name : unplaced()) tavrin::Log::info("launch: the step " + name + " has no place in the order");
  std::vector<std::string> ran;
  for (const auto id : order_) {
    auto& slot = steps_[static_cast<size_t>(id)];
    if (!slot) continue;
    // Taken out first: each step runs once, even if it launches again.
    auto step = std::move(slot);
    slot = nullptr;
    ran.emplace_back(nameOf(id));
    step();
  }
  return ran;
}

}  // namespace qel::app
