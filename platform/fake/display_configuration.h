#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/queue.h"
#include "platform/display_configuration.h"
#include "platform/fake/display_services.h"

namespace platform::fake {

// A scripted display configuration on top of the fake display list. Virtual
// displays join that list when they come online and leave it when dropped;
// mirroring is written into it on completion. Tests script the virtual-
// display classes, the modes of each display and what the system refuses,
// and read back what was asked (`calls`).
class DisplayConfiguration final : public platform::DisplayConfiguration {
 public:
  enum class Online { atOnce, after, never };

  struct Script {
    // Classes that cannot be found, and (class, selector) pairs not answered.
    std::set<std::string> missingClasses;
    std::set<std::pair<std::string, std::string>> missingSelectors;
    bool noDisplayID = false;
    bool refuseSettings = false;
    Online online = Online::atOnce;
    // With Online::after: this long after creation, on `queue`.
    double onlineAfter = 0;
    tavrin::QueuePtr queue;
    // After mirroring, the virtual display falls back to a low-resolution
    // mode (the fitter must set its Retina mode again).
    bool mirrorDropsRetina = false;
    bool beginFails = false;
    bool refuseMode = false;
    bool refuseMirror = false;
    bool completeFails = false;
    // What changesModes() answers.
    bool fixedModes = false;
  };

  explicit DisplayConfiguration(std::shared_ptr<DisplayServices> displays);
  ~DisplayConfiguration() override;

  // Scripting; each takes effect for what follows.
  void update(const std::function<void(Script&)>& change);
  // The modes of a physical display; the current one is given by index.
  void setModes(DisplayID display, std::vector<DisplayMode> modes, size_t current = 0);
  // Brings a waiting virtual display online now.
  void bringOnline(DisplayID id);

  // Inspection.
  std::vector<std::string> calls() const;
  void clearCalls();
  // Virtual displays that exist now (online or not).
  std::vector<DisplayID> virtualDisplays() const;
  std::optional<VirtualDisplaySettings> settingsOf(DisplayID id) const;
  std::optional<VirtualDisplayDescriptor> lastDescriptor() const;

  bool changesModes() override;
  bool hasClass(const std::string& className) override;
  bool answers(const std::string& className, const std::string& selector) override;
  std::unique_ptr<VirtualDisplayObject> makeVirtualDisplay(const VirtualDisplayDescriptor& descriptor) override;
  std::vector<DisplayMode> modes(DisplayID display) override;
  std::optional<DisplayMode> currentMode(DisplayID display) override;
  std::unique_ptr<DisplayConfigTransaction> begin() override;
  void restorePermanentConfiguration() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::fake
