#include "platform/overlay_defaults.h"

namespace platform {

void OverlayDefaults::registerDefaults(const std::map<std::string, DefaultsValue>& values) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : values) registered_[key] = value;
}

std::optional<DefaultsValue> OverlayDefaults::stored(const std::string& key) const {
  {
    std::lock_guard lock(mutex_);
    if (const auto found = written_.find(key); found != written_.end()) return found->second;
  }
  return base_ ? base_->stored(key) : std::nullopt;
}

std::optional<DefaultsValue> OverlayDefaults::registered(const std::string& key) const {
  {
    std::lock_guard lock(mutex_);
    if (const auto found = registered_.find(key); found != registered_.end()) return found->second;
  }
  return base_ ? base_->registered(key) : std::nullopt;
}

void OverlayDefaults::set(const std::string& key, const DefaultsValue& value) {
  {
    std::lock_guard lock(mutex_);
    written_[key] = value;
  }
  changed(key);
}

void OverlayDefaults::remove(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    written_[key] = std::nullopt;
  }
  changed(key);
}

}  // namespace platform
