#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/plug/launch_step.h"

namespace qel::app {

// Steps gathered from their features and run in the order of one table. A
// step of the table that nobody contributed is passed over (a feature this
// run does not have, such as the curtain without a display); a step the
// table does not place never runs, and is logged.
class LaunchSteps {
 public:
  explicit LaunchSteps(std::span<const LaunchStepId> order) : order_(order) {}

  // Throws std::logic_error for a second step of the same id (until that
  // one ran): two features contributing one step is a wiring fault.
  void add(LaunchStep step);
  void add(std::vector<LaunchStep> steps);

  // Runs each step once, in the table's order; returns the names of the
  // steps that ran, in that order.
  std::vector<std::string> run();
  // The names of the steps contributed that the table does not place.
  std::vector<std::string> unplaced() const;

 private:
  std::span<const LaunchStepId> order_;
  std::array<std::function<void()>, launchStepCount> steps_;
};

}  // namespace qel::app
