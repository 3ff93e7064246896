#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/tray_icon.h"

namespace platform::fake {

// A tray a test reads: every picture and tooltip set, in order.
class TrayIcon final : public platform::TrayIcon {
 public:
  bool available() const override { return shows; }
  int side() const override { return slot; }
  void setPicture(const TrayPicture& picture) override { pictures.push_back(picture); }
  void setToolTip(const std::string& text) override { toolTips.push_back(text); }
  std::optional<TrayGeometry> geometry() const override {
    if (!shows) return std::nullopt;
    return TrayGeometry{0, 0, slot, slot};
  }

  bool shows = true;
  int slot = 22;
  std::vector<TrayPicture> pictures;
  std::vector<std::string> toolTips;
};

}  // namespace platform::fake
