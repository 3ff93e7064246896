#pragma once

#include <memory>
#include <vector>

#include "host/launch_steps.h"
#include "hostkit/api/host_kit.h"
#include "platform/defaults.h"

namespace qel::app {

// The user's shelf choices ("shelfKeepsNothingFromThisMac", "shelfSaveFolder",
// "shelfAsksEachTime"), read into the kit's shelf at launch and again
// whenever one of them changes, by whoever changed it. A save folder that
// is absent or empty is none (Downloads); one that no longer exists is
// still handed over, and the shelf decides when it saves.
class ShelfSettings : public std::enable_shared_from_this<ShelfSettings> {
 public:
  // Holds the kit weakly.
  static std::shared_ptr<ShelfSettings> make(std::shared_ptr<platform::Defaults> defaults,
                                             std::weak_ptr<api::HostKit> kit);

  // "applyShelfSettings": applies the choices now and follows them.
  std::vector<LaunchStep> launchSteps();
  // Reads the three settings and hands them to the kit. Any thread.
  void apply();

 private:
  ShelfSettings(std::shared_ptr<platform::Defaults> defaults, std::weak_ptr<api::HostKit> kit)
      : defaults_(std::move(defaults)), kit_(std::move(kit)) {}
  void follow();

  std::shared_ptr<platform::Defaults> defaults_;
  std::weak_ptr<api::HostKit> kit_;
  std::shared_ptr<platform::Defaults::Listener> listening_;
};

}  // namespace qel::app
