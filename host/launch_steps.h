#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/plug/launch_step.h"

namespace qel::app {

// Steps gathered from their controllers and run in the order of one table
// of names. A name of the table that nobody contributed is passed over (a
// controller this run does not have, such as the curtain without a
// display); a step whose name the table does not know never runs, and is
// logged.
class LaunchSteps {
 public:
  explicit LaunchSteps(std::span<const std::string_view> order) : order_(order) {}

  // A second step of the same name replaces the first.
  void add(LaunchStep step);
  void add(std::vector<LaunchStep> steps);

  // Runs each step once, in the table's order; returns the names of the
  // steps that ran, in that order.
  std::vector<std::string> run();
  // The names contributed that the table does not know.
  std::vector<std::string> unplaced() const;

 private:
  std::span<const std::string_view> order_;
  std::map<std::string, std::function<void()>, std::less<>> steps_;
};

}  // namespace qel::app
