#pragma once

#include <memory>

#include "platform/linux/ewmh.h"
#include "platform/spaces.h"

namespace platform::linux {

// The window manager's desktops, read from and asked for through the EWMH
// root properties _NET_NUMBER_OF_DESKTOPS and _NET_CURRENT_DESKTOP. Any
// thread.
class EwmhSpaces final : public platform::Spaces {
 public:
  explicit EwmhSpaces(std::shared_ptr<Ewmh> ewmh) : ewmh_(std::move(ewmh)) {}

  bool supported() override {
    return ewmh_->supports("_NET_NUMBER_OF_DESKTOPS") && ewmh_->supports("_NET_CURRENT_DESKTOP");
  }
  std::optional<Info> info() override {
    const auto count = ewmh_->rootCardinal("_NET_NUMBER_OF_DESKTOPS");
    const auto index = ewmh_->rootCardinal("_NET_CURRENT_DESKTOP");
    if (!count || !index || *index >= *count) return std::nullopt;
    return Info{*index, *count};
  }
  // The request carries no user event's time: the current time makes every
  // window manager take it.
  bool switchTo(uint32_t index) override {
    return ewmh_->askRoot("_NET_CURRENT_DESKTOP", static_cast<long>(index), 0 /* CurrentTime */);
  }

 private:
  std::shared_ptr<Ewmh> ewmh_;
};

}  // namespace platform::linux
