#include "platform/fake/spaces.h"

namespace platform::fake {

bool Spaces::supported() {
  std::lock_guard lock(mutex_);
  return supported_;
}

std::optional<Spaces::Info> Spaces::info() {
  std::lock_guard lock(mutex_);
  return info_;
}

bool Spaces::switchTo(uint32_t index) {
  std::lock_guard lock(mutex_);
  switches_.push_back(index);
  if (refusing_) return false;
  if (follows_ && info_) info_->index = index;
  return true;
}

void Spaces::setSupported(bool supported) {
  std::lock_guard lock(mutex_);
  supported_ = supported;
}

void Spaces::setInfo(std::optional<Info> info) {
  std::lock_guard lock(mutex_);
  info_ = info;
}

void Spaces::setRefusing(bool refusing) {
  std::lock_guard lock(mutex_);
  refusing_ = refusing;
}

void Spaces::setFollowsSwitches(bool follow) {
  std::lock_guard lock(mutex_);
  follows_ = follow;
}

std::vector<uint32_t> Spaces::switches() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

}  // namespace platform::fake
