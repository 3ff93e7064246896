#pragma once

#include "platform/display_services.h"

namespace platform {

// The display list of the synthetic screen: one fixed display, id 1, at the
// origin, not built in and mirroring nothing.
class SyntheticDisplayServices final : public DisplayServices {
 public:
  static constexpr DisplayID id = 1;

  SyntheticDisplayServices(int width, int height) : width_(width), height_(height) {}

  std::optional<std::vector<DisplayID>> onlineDisplays() override { return std::vector<DisplayID>{id}; }
  DisplayID mainDisplay() override { return id; }
  tavrin::Rect bounds(DisplayID display) override {
    if (display != id) return {};
    return {0, 0, double(width_), double(height_)};
  }
  DisplayID mirrorSource(DisplayID) override { return 0; }
  bool isBuiltIn(DisplayID) override { return false; }

 private:
  int width_;
  int height_;
};

}  // namespace platform
