#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/key_layout.h"

namespace platform::fake {

// A layout a test fills in: what each key types, and which native key code
// stands for which virtual one.
class KeyLayout final : public platform::KeyLayout {
 public:
  std::optional<std::string> baseCharacter(uint16_t keyCode) override {
    std::lock_guard lock(mutex_);
    const auto found = characters_.find(keyCode);
    return found == characters_.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<uint16_t> keyCodeOf(uint32_t nativeKeyCode) override {
    std::lock_guard lock(mutex_);
    const auto found = native_.find(nativeKeyCode);
    return found == native_.end() ? std::nullopt : std::optional(found->second);
  }

  void setCharacter(uint16_t keyCode, std::string typed) {
    std::lock_guard lock(mutex_);
    characters_[keyCode] = std::move(typed);
  }
  void setNative(uint32_t nativeKeyCode, uint16_t keyCode) {
    std::lock_guard lock(mutex_);
    native_[nativeKeyCode] = keyCode;
  }

 private:
  std::mutex mutex_;
  std::map<uint16_t, std::string> characters_;
  std::map<uint32_t, uint16_t> native_;
};

}  // namespace platform::fake
