#pragma once

#include <memory>
#include <vector>

#include "core/queue.h"
#include "host/launch_steps.h"
#include "hostkit/api/host_kit.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/defaults.h"

namespace qel::app {

// The user's settings the kit acts on: whether this machine is muted while
// the device plays its sound ("muteMacWhileSending", for the capture) and
// the shelf's three choices ("shelfKeepsNothingFromThisMac",
// "shelfSaveFolder", "shelfAsksEachTime"). Each is handed to the kit at
// launch, and from the making on, on the main queue, whenever its key
// changes, by whoever changed it: writing the setting is the whole change. A save folder that
// is absent or empty is none (Downloads); one that no longer exists is
// still handed over, and the shelf decides when it saves.
class KitSettings : public std::enable_shared_from_this<KitSettings> {
 public:
  // Holds the kit weakly.
  static std::shared_ptr<KitSettings> make(tavrin::QueuePtr main, std::shared_ptr<platform::Defaults> defaults,
                                           std::weak_ptr<api::HostKit> kit);

  // "applyMute" (registers the mute's default first) and
  // "applyShelfSettings": each applies its settings as they stand.
  std::vector<LaunchStep> launchSteps();

 private:
  KitSettings(tavrin::QueuePtr main, std::shared_ptr<platform::Defaults> defaults, std::weak_ptr<api::HostKit> kit)
      : main_(std::move(main)), defaults_(std::move(defaults)), kit_(std::move(kit)) {}
  void follow();
  void applyMute();
  void applyShelf();

  tavrin::QueuePtr main_;
  std::shared_ptr<platform::Defaults> defaults_;
  std::weak_ptr<api::HostKit> kit_;
  std::vector<settings::Following> following_;
};

}  // namespace qel::app
