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
  std::optional<tavrin::Rect> geometry() const override {
    if (!shows) return std::nullopt;
    return tavrin::Rect{0, 0, static_cast<double>(slot), static_cast<double>(slot)};
  }

  // Drops are taken when `embedded`; a test plays a drag through `drops`.
  bool acceptDrops(Drops given) override {
    if (!embedded) return false;
    drops = std::move(given);
    return true;
  }

  bool shows = true;
  bool embedded = true;
  Drops drops;
  int slot = 22;
  std::vector<TrayPicture> pictures;
  std::vector<std::string> toolTips;
};

}  // namespace platform::fake
