#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/fit_state.h"
#include "core/queue.h"
#include "hostkit/display/display_fitting.h"
#include "platform/display_configuration.h"
#include "platform/display_services.h"

namespace qel {

class DisplaySelection;
class VirtualDisplay;

// Fits the desktop to a device's screen: preferably with a virtual display
// of the wanted size that the shown physical display mirrors, else by
// switching the physical display to its closest mode (for this application
// only). Everything runs on the main queue it is given.
class DisplayFit final : public DisplayFitting, public std::enable_shared_from_this<DisplayFit> {
 public:
  struct Services {
    std::shared_ptr<DisplaySelection> selection;
    std::shared_ptr<platform::DisplayConfiguration> configuration;
    std::shared_ptr<platform::DisplayServices> displays;
    tavrin::QueuePtr main;
  };

  // The virtual display is looked for at once and then every `lookInterval`
  // seconds, `looks` times in all.
  static constexpr double lookInterval = 0.1;
  static constexpr int looks = 31;

  static std::shared_ptr<DisplayFit> make(Services services);
  ~DisplayFit() override;

  void apply(int width, int height, uint32_t display, bool modesOnly, Done done) override;
  // Gives back whatever fit is in force, and ends a fit that still waits
  // for its virtual display (it will not take hold, and its `done` is not
  // called).
  void restore() override;
  bool isActive() const override;

  // Why the last virtual display could not be made; never cleared.
  const std::string& lastProblem() const { return lastProblem_; }

 private:
  explicit DisplayFit(Services services);

  // Gives back the fit in force without touching the generation.
  void giveBack();
  tavrin::FitState applyMode(int width, int height, platform::DisplayID display);
  // The mode fallback: off with "failed" without a display or when the mode
  // cannot be changed, else the mode with `reason`.
  tavrin::FitState fallBack(int width, int height, platform::DisplayID display, const std::string& reason);
  void waitOnline(platform::DisplayID id, int tries, std::function<void(bool)> then);
  void finish(uint64_t ticket, std::shared_ptr<VirtualDisplay> display, int width, int height,
              platform::DisplayID physical, const Done& done, bool online);
  std::optional<platform::DisplayMode> retinaMode(platform::DisplayID id, int width, int height);
  bool mirror(platform::DisplayID physical, platform::DisplayID onto,
              const std::optional<platform::DisplayMode>& master);
  bool isOnline(platform::DisplayID id);

  Services services_;
  std::shared_ptr<VirtualDisplay> virtual_;
  platform::DisplayID mirrored_ = 0;
  std::optional<platform::DisplayID> modeChanged_;
  uint64_t generation_ = 0;
  std::string lastProblem_;
  // The problem last written to the log; cleared once a virtual display stands.
  std::string toldProblem_;
};

}  // namespace qel
