#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/output_mute.h"

namespace platform::fake {

// Sound outputs in memory: a test adds, removes and mutes outputs as a user
// would, chooses the default, and reads what was set.
class OutputMute final : public platform::OutputMute {
 public:
  struct Output {
    std::string uid = "output";
    bool hasMute = true;
    // None: asking whether the mute can be set fails.
    std::optional<bool> settable = true;
    // None: reading the mute fails.
    std::optional<bool> muted = false;
    bool setFails = false;
  };

  void put(Device device, Output output) {
    std::lock_guard lock(mutex_);
    outputs_[device] = std::move(output);
  }
  void unplug(Device device) {
    std::lock_guard lock(mutex_);
    outputs_.erase(device);
    if (default_ == device) default_.reset();
  }
  // The sound server out of reach: nothing reads until it is back.
  void setReadable(bool readable) {
    std::lock_guard lock(mutex_);
    readable_ = readable;
  }
  void setDefault(std::optional<Device> device) {
    std::lock_guard lock(mutex_);
    default_ = device;
  }
  // A user's own change of the mute.
  void userMutes(Device device, bool muted) {
    std::lock_guard lock(mutex_);
    outputs_.at(device).muted = muted;
  }
  std::optional<bool> mutedNow(Device device) const {
    std::lock_guard lock(mutex_);
    const auto found = outputs_.find(device);
    return found == outputs_.end() ? std::nullopt : found->second.muted;
  }
  // Every successful setMuted(), oldest first.
  std::vector<std::pair<Device, bool>> sets() const {
    std::lock_guard lock(mutex_);
    return sets_;
  }

  std::optional<Device> defaultOutput() override {
    std::lock_guard lock(mutex_);
    return readable_ ? default_ : std::nullopt;
  }
  std::optional<std::string> uid(Device device) override {
    std::lock_guard lock(mutex_);
    const auto found = outputs_.find(device);
    return found == outputs_.end() ? std::nullopt : std::optional(found->second.uid);
  }
  std::optional<Device> device(const std::string& uid) override {
    std::lock_guard lock(mutex_);
    if (!readable_) return std::nullopt;
    for (const auto& [number, output] : outputs_) {
      if (output.uid == uid) return number;
    }
    return std::nullopt;
  }
  bool hasMute(Device device) override {
    std::lock_guard lock(mutex_);
    const auto found = outputs_.find(device);
    return found != outputs_.end() && found->second.hasMute;
  }
  std::optional<bool> muted(Device device) override {
    std::lock_guard lock(mutex_);
    const auto found = outputs_.find(device);
    if (found == outputs_.end() || !found->second.hasMute) return std::nullopt;
    return found->second.muted;
  }
  std::optional<bool> muteSettable(Device device) override {
    std::lock_guard lock(mutex_);
    const auto found = outputs_.find(device);
    if (found == outputs_.end()) return std::nullopt;
    return found->second.settable;
  }
  bool readable() override {
    std::lock_guard lock(mutex_);
    return readable_;
  }
  bool setMuted(Device device, bool muted) override {
    std::lock_guard lock(mutex_);
    const auto found = outputs_.find(device);
    if (found == outputs_.end() || !found->second.hasMute || found->second.setFails) return false;
    found->second.muted = muted;
    sets_.emplace_back(device, muted);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::map<Device, Output> outputs_;
  std::optional<Device> default_;
  bool readable_ = true;
  std::vector<std::pair<Device, bool>> sets_;
};

}  // namespace platform::fake
