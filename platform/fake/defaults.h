#pragma once

#include <map>
#include <mutex>

#include "platform/defaults.h"

namespace platform::fake {

// Preferences in memory, counting writes; listeners hear every write.
class Defaults final : public platform::Defaults {
 public:
  void registerDefaults(const std::map<std::string, DefaultsValue>& values) override {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : values) registered_[key] = value;
  }
  std::optional<DefaultsValue> stored(const std::string& key) const override {
    std::lock_guard lock(mutex_);
    return find(stored_, key);
  }
  std::optional<DefaultsValue> registered(const std::string& key) const override {
    std::lock_guard lock(mutex_);
    return find(registered_, key);
  }
  void set(const std::string& key, const DefaultsValue& value) override {
    {
      std::lock_guard lock(mutex_);
      stored_[key] = value;
      ++writes_;
    }
    changed(key);
  }
  void remove(const std::string& key) override {
    {
      std::lock_guard lock(mutex_);
      stored_.erase(key);
      ++writes_;
    }
    changed(key);
  }

  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  static std::optional<DefaultsValue> find(const std::map<std::string, DefaultsValue>& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }

  mutable std::mutex mutex_;
  std::map<std::string, DefaultsValue> stored_;
  std::map<std::string, DefaultsValue> registered_;
  int writes_ = 0;
};

}  // namespace platform::fake
