#pragma once

#include <memory>
#include <string>

#include "platform/display_services.h"

namespace platform::linux {

// The monitors of one X11 screen, read through RandR.
//
// A display id is the atom of the RandR monitor's name ("DP-1", "eDP-1" or a
// name given with xrandr --setmonitor). Atoms are 32-bit, never 0, never the
// all-displays value (they stay below 2^29), are never freed while the X
// server runs, and do not change when monitors are rearranged, resized or
// re-ordered, so a device that asked for a display keeps it across changes.
// Rectangles are in the X screen's pixels (X11 has no separate points).
//
// Without RandR 1.5 the whole screen is the one display, named by its root
// window. Monitors with the same rectangle are clones: the primary one (or
// else the first) is their mirror source. The main display is the primary
// monitor, else the one at the screen's origin, else the first.
class X11DisplayServices final : public platform::DisplayServices {
 public:
  // Opens its own connection to `displayName` ($DISPLAY when empty); nothing
  // when the display cannot be reached.
  static std::unique_ptr<X11DisplayServices> open(const std::string& displayName = "");
  ~X11DisplayServices() override;

  std::optional<std::vector<DisplayID>> onlineDisplays() override;
  DisplayID mainDisplay() override;
  tavrin::Rect bounds(DisplayID id) override;
  DisplayID mirrorSource(DisplayID id) override;
  bool isBuiltIn(DisplayID id) override;

  struct Impl;

 private:
  explicit X11DisplayServices(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::linux
