#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/workspace.h"

namespace platform::fake {

// A scripted desktop: the front application, whether the desktop can be
// shown, and whether it is shown now.
class Workspace final : public platform::Workspace {
 public:
  std::optional<std::string> frontApplication() override {
    std::lock_guard lock(mutex_);
    return front_;
  }
  bool canShowDesktop() override {
    std::lock_guard lock(mutex_);
    return canShowDesktop_;
  }
  bool toggleShowDesktop() override {
    std::lock_guard lock(mutex_);
    if (!canShowDesktop_) return false;
    showingDesktop_ = !showingDesktop_;
    return true;
  }

  void setFrontApplication(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    front_ = std::move(name);
  }
  void setCanShowDesktop(bool can) {
    std::lock_guard lock(mutex_);
    canShowDesktop_ = can;
  }
  bool showingDesktop() const {
    std::lock_guard lock(mutex_);
    return showingDesktop_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> front_;
  bool canShowDesktop_ = true;
  bool showingDesktop_ = false;
};

}  // namespace platform::fake
