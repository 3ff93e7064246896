#pragma once

#include <memory>
#include <vector>

#include "app/plug/launch_step.h"
#include "app/plug/menu_commands.h"
#include "hostkit/host_events.h"

namespace qel::app {

// One window or app feature as the app root sees it: made from the
// feature context, it gives its launch steps, the menu commands it
// answers, the kit's events it listens to, and what it does when the run
// stops. Every part is optional. Main queue.
class Feature {
 public:
  virtual ~Feature() = default;
  // The steps it runs at launch, placed by the app root's order.
  virtual std::vector<LaunchStep> launchSteps() { return {}; }
  // The tray menu's actions it answers.
  virtual void addCommands(MenuCommands& /*commands*/) {}
  // What listens to the kit's events, added in the features' order.
  virtual std::vector<std::shared_ptr<HostEvents>> listeners() { return {}; }
  // Gives back what it holds at the end of the run (features in reverse
  // order), before the kit stops.
  virtual void stop() {}
};

}  // namespace qel::app
