#pragma once

#include <functional>
#include <string>

namespace qel::app {

// One step of the launch: its name in the app root's order, and what it
// does. Any feature contributes its own steps; the app root's table alone
// says when each runs.
struct LaunchStep {
  std::string name;
  std::function<void()> run;
};

}  // namespace qel::app
