#pragma once

#include <memory>
#include <string>

#include "platform/display_configuration.h"

namespace qel {

// A virtual display of one HiDPI mode, made through the system's private
// virtual-display classes. It exists while this object lives. Main thread.
class VirtualDisplay {
 public:
  // Largest side of the one mode, in points: twice it is the descriptor's
  // 3840-pixel maximum.
  static constexpr int maxSide = 1920;
  static constexpr int minSide = 2;

  // Nothing when it cannot be made; `problem` then says why: "noClasses",
  // "noDisplayID" or "settingsRefused".
  static std::unique_ptr<VirtualDisplay> make(std::shared_ptr<platform::DisplayConfiguration> config, int width,
                                              int height, std::string& problem);

  // Whether every private class is found and answers all it must; a
  // missing selector is logged, a missing class is not.
  static bool classesFound(platform::DisplayConfiguration& config);
  static platform::VirtualDisplayDescriptor descriptor();
  // HiDPI on, one mode of `width` x `height` points (each side clamped to
  // 2...1920) at 60 Hz.
  static platform::VirtualDisplaySettings settings(int width, int height);

  // Gives the display that one mode; false when refused.
  bool setMode(int width, int height);
  platform::DisplayID id() const { return id_; }

 private:
  VirtualDisplay(std::shared_ptr<platform::DisplayConfiguration> config,
                 std::unique_ptr<platform::VirtualDisplayObject> display)
      : config_(std::move(config)), display_(std::move(display)), id_(display_->displayID()) {}

  std::shared_ptr<platform::DisplayConfiguration> config_;
  std::unique_ptr<platform::VirtualDisplayObject> display_;
  platform::DisplayID id_;
};

}  // namespace qel
