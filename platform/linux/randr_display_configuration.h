#pragma once

#include <memory>
#include <string>

#include "platform/display_configuration.h"

namespace platform::linux {

// Display modes through RandR, on the same display ids as
// X11DisplayServices (the atoms of the monitors' names).
//
// X11 has no virtual displays: the private classes are never found, so a
// fit always falls back to a mode of the monitor's first output. X11 has no
// points either: a mode's points are its pixels. Mode changes are written to
// the output's CRTC, with the screen resized to the bounding box of every
// CRTC; the first change of each CRTC is remembered so that
// restorePermanentConfiguration() (and this object's end, standing in for
// "until the application quits") gives the original modes and screen size
// back. Mirroring is not offered.
class RandrDisplayConfiguration final : public platform::DisplayConfiguration {
 public:
  // Opens its own connection to `displayName` ($DISPLAY when empty); nothing
  // when the display cannot be reached or has no RandR 1.2.
  static std::unique_ptr<RandrDisplayConfiguration> open(const std::string& displayName = "");
  ~RandrDisplayConfiguration() override;

  // RandR 1.2 sets the outputs' modes.
  bool changesModes() override { return true; }
  bool hasClass(const std::string& className) override;
  bool answers(const std::string& className, const std::string& selector) override;
  std::unique_ptr<VirtualDisplayObject> makeVirtualDisplay(const VirtualDisplayDescriptor& descriptor) override;
  std::vector<DisplayMode> modes(DisplayID display) override;
  std::optional<DisplayMode> currentMode(DisplayID display) override;
  std::unique_ptr<DisplayConfigTransaction> begin() override;
  void restorePermanentConfiguration() override;

  struct Impl;

 private:
  explicit RandrDisplayConfiguration(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::linux
