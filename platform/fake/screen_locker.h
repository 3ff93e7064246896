#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_locker.h"

namespace platform::fake {

// A scripted lock: what each command answers (none: not installed), and the
// commands run so far ("immediate", "fallback"), oldest first.
class ScreenLocker final : public platform::ScreenLocker {
 public:
  bool available() override {
    std::lock_guard lock(mutex_);
    return immediate_ || fallback_;
  }
  std::optional<int> lockImmediate() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("immediate");
    return immediate_;
  }
  std::optional<int> lockFallback() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("fallback");
    return fallback_;
  }

  void answer(std::optional<int> immediate, std::optional<int> fallback) {
    std::lock_guard lock(mutex_);
    immediate_ = immediate;
    fallback_ = fallback;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<int> immediate_ = 0;
  std::optional<int> fallback_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace platform::fake
