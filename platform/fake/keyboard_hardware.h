#pragma once

#include <map>
#include <mutex>

#include "platform/keyboard_hardware.h"

namespace platform::fake {

// A scriptable keyboard-type table. By default the keyboard in use is type 40
// and the table knows nothing (as if the system could not tell layouts apart).
class KeyboardHardware final : public platform::KeyboardHardware {
 public:
  uint32_t currentType() override {
    std::lock_guard lock(mutex_);
    return current_;
  }
  std::optional<uint32_t> layoutCode(uint32_t type) override {
    std::lock_guard lock(mutex_);
    auto it = layouts_.find(type);
    if (it == layouts_.end()) return std::nullopt;
    return it->second;
  }

  void setCurrentType(uint32_t type) {
    std::lock_guard lock(mutex_);
    current_ = type;
  }
  void setLayout(uint32_t type, uint32_t fourCC) {
    std::lock_guard lock(mutex_);
    layouts_[type] = fourCC;
  }
  void clearLayouts() {
    std::lock_guard lock(mutex_);
    layouts_.clear();
  }

 private:
  std::mutex mutex_;
  uint32_t current_ = 40;
  std::map<uint32_t, uint32_t> layouts_;
};

}  // namespace platform::fake
