#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/host_info.h"
#include "core/rect.h"
#include "platform/display_services.h"

namespace qel {

// Which display the device sees. Holds the display the device asked for and,
// while the desktop is fitted with a virtual display, which physical display
// that virtual one stands for; from these and the system's display list it
// answers what to capture, what to report as shown, where the device's
// pointer maps to and which displays to offer.
//
// One instance is made by the composition root and shared by the session
// server, the capture, the fitter, the input injector and the host
// description. Every operation may be called from any thread; the system is
// asked again each time (nothing is cached), so the answers follow display
// changes at once.
class DisplaySelection {
 public:
  using DisplayID = platform::DisplayID;
  // The requested id that means all displays side by side.
  static constexpr DisplayID all = 4294967295u;

  struct Fit {
    DisplayID virtualID = 0;
    DisplayID standsFor = 0;  // 0 = no physical display
    bool operator==(const Fit&) const = default;
  };

  explicit DisplaySelection(std::shared_ptr<platform::DisplayServices> services);

  // The device's choice: a display id, 0 for the main display, or `all`.
  void select(DisplayID id);
  DisplayID requestedID() const;

  void setFit(DisplayID virtualID, DisplayID standsFor);
  void clearFit();
  std::optional<DisplayID> fitVirtualID() const;

  // The display to capture.
  DisplayID current();
  // The physical display behind what is shown; 0 when there is none.
  DisplayID realCurrent();
  // The id reported to the device as shown (`all` while showing all).
  DisplayID shownID();
  // All displays are requested and more than one is listed.
  bool showsAll();
  // The global rectangle of what is shown.
  tavrin::Rect bounds();
  // The displays offered to the device, left to right, then top to bottom.
  std::vector<tavrin::DisplayInfo> listed();
  std::vector<DisplayID> listedIDs();
  // Every connected display, mirrored or not; empty when unreadable.
  std::vector<DisplayID> onlineIDs();

 private:
  struct Snapshot {
    DisplayID requested = 0;
    std::optional<Fit> fit;
  };
  // What the system says now, read once per answer.
  struct World {
    std::vector<DisplayID> online;
    DisplayID main = 0;
    bool isOnline(DisplayID id) const;
  };

  Snapshot snapshot() const;
  World world();
  bool fitActive(const Snapshot& s, const World& w) const;
  DisplayID current(const Snapshot& s, const World& w) const;
  std::vector<tavrin::DisplayInfo> listed(const Snapshot& s, const World& w);
  bool showsAll(const Snapshot& s, const std::vector<tavrin::DisplayInfo>& shown) const;

  std::shared_ptr<platform::DisplayServices> services_;
  mutable std::mutex mutex_;  // guards the two fields below, never held across a system call
  DisplayID requested_ = 0;
  std::optional<Fit> fit_;
};

}  // namespace qel
