#pragma once

#include <functional>
#include <vector>

#include "platform/lock_state.h"

namespace platform::fake {

// A screen lock a test turns on and off; set() tells the watchers at once.
class LockState final : public platform::LockState {
 public:
  bool locked() override { return locked_; }
  void watch(std::function<void(bool)> changed) override { watchers_.push_back(std::move(changed)); }

  void set(bool locked) {
    locked_ = locked;
    for (const auto& watcher : watchers_) watcher(locked);
  }

 private:
  bool locked_ = false;
  std::vector<std::function<void(bool)>> watchers_;
};

}  // namespace platform::fake
