#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/host_info.h"

namespace platform {
class DisplayConfiguration;
class KeyboardHardware;
}  // namespace platform

namespace qel {

class DisplaySelection;
class SystemActions;

// What the device is told about this machine in the server's hello, built
// afresh on every request. The actions list offers only what this host
// really does: the system actions it can perform now, "allDisplays" (the
// capture can show every display side by side), "fitDesktop" where display
// modes can be changed, then whatever the features added with add() offer,
// in the order they were added (the curtain's before the wake's).
class HostDescription {
 public:
  struct Services {
    std::shared_ptr<DisplaySelection> selection;
    std::shared_ptr<platform::KeyboardHardware> keyboards;
    // Optional: no system action without it.
    std::shared_ptr<SystemActions> actions;
    // Optional: no fit without it.
    std::shared_ptr<platform::DisplayConfiguration> configuration;
  };
  // Completes the description: appends its words to `actions`, fills its
  // fields. Runs on the server queue and must return at once.
  using Step = std::function<void(tavrin::HostInfo&)>;

  explicit HostDescription(Services services) : services_(std::move(services)) {}

  // Adds a step after the ones added before. At launch, before the server
  // starts; any thread.
  void add(std::string name, Step step);
  // The names of the added steps, in order.
  std::vector<std::string> steps() const;

  // Any thread.
  tavrin::HostInfo describe() const;

 private:
  Services services_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Step>> steps_;
};

}  // namespace qel
