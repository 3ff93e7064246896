#pragma once

#include <memory>

#include "platform/linux/ewmh.h"
#include "platform/workspace.h"

namespace platform::linux {

// The front application is the class of the active window (or, without a
// window manager, of the focused top-level window); the desktop is shown
// through the window manager's _NET_SHOWING_DESKTOP. Any thread.
class EwmhWorkspace final : public platform::Workspace {
 public:
  explicit EwmhWorkspace(std::shared_ptr<Ewmh> ewmh) : ewmh_(std::move(ewmh)) {}

  std::optional<std::string> frontApplication() override { return ewmh_->frontWindowClass(); }
  bool canShowDesktop() override { return ewmh_->supports("_NET_SHOWING_DESKTOP"); }
  // An unreadable state counts as not shown.
  bool toggleShowDesktop() override {
    const bool shown = ewmh_->rootCardinal("_NET_SHOWING_DESKTOP").value_or(0) != 0;
    return ewmh_->askRoot("_NET_SHOWING_DESKTOP", shown ? 0 : 1, 0);
  }

 private:
  std::shared_ptr<Ewmh> ewmh_;
};

}  // namespace platform::linux
