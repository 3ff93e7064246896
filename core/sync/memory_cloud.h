#pragma once

#include <map>
#include <mutex>

#include "core/sync/key_value_cloud.h"

namespace tavrin {

// A cloud store in memory: enough to run the list sync without the
// platform's store, and what tests use as "the cloud". Safe from any thread.
class MemoryCloud final : public KeyValueCloud {
 public:
  std::optional<Bytes> data(const std::string& key) const override {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  void setData(const std::optional<Bytes>& bytes, const std::string& key) override {
    std::lock_guard lock(mutex_);
    if (bytes)
      values_[key] = *bytes;
    else
      values_.erase(key);
  }
  std::vector<std::string> keys() const override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(values_.size());
    for (const auto& [key, value] : values_) out.push_back(key);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Bytes> values_;
};

}  // namespace tavrin
