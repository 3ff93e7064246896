#pragma once

#include <map>
#include <mutex>

#include "platform/keychain.h"

namespace platform::fake {

// An in-memory keychain that counts reads and writes and can be told to
// fail them.
class Keychain final : public platform::Keychain {
 public:
  KeychainRead read(const std::string& service, const std::string& account) const override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (readFailure_ != KeychainStatus::success) return {readFailure_, std::nullopt};
    auto found = items_.find({service, account});
    if (found == items_.end()) return {KeychainStatus::notFound, std::nullopt};
    return {KeychainStatus::success, found->second};
  }
  int update(const std::string& service, const std::string& account, const std::optional<std::vector<uint8_t>>& data,
             const std::optional<std::string>& label) override {
    std::lock_guard lock(mutex_);
    if (writeFailure_ != KeychainStatus::success) return writeFailure_;
    auto found = items_.find({service, account});
    if (found == items_.end()) return KeychainStatus::notFound;
    ++writes_;
    if (data) found->second.data = *data;
    if (label) found->second.label = *label;
    return KeychainStatus::success;
  }
  int add(const KeychainItem& item) override {
    std::lock_guard lock(mutex_);
    if (writeFailure_ != KeychainStatus::success) return writeFailure_;
    if (items_.count({item.service, item.account})) return KeychainStatus::duplicateItem;
    ++writes_;
    items_[{item.service, item.account}] = item;
    return KeychainStatus::success;
  }
  int remove(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    if (writeFailure_ != KeychainStatus::success) return writeFailure_;
    if (!items_.erase({service, account})) return KeychainStatus::notFound;
    ++writes_;
    return KeychainStatus::success;
  }

  // Scripting: every read (or write) fails with `status` until reset to success.
  void failReads(int status) {
    std::lock_guard lock(mutex_);
    readFailure_ = status;
  }
  void failWrites(int status) {
    std::lock_guard lock(mutex_);
    writeFailure_ = status;
  }
  // Puts an item in place without counting it as a write.
  void seed(KeychainItem item) {
    std::lock_guard lock(mutex_);
    items_[{item.service, item.account}] = std::move(item);
  }
  std::optional<KeychainItem> peek(const std::string& service, const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto found = items_.find({service, account});
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, KeychainItem> items_;
  int readFailure_ = KeychainStatus::success;
  int writeFailure_ = KeychainStatus::success;
  mutable int reads_ = 0;
  int writes_ = 0;
};

}  // namespace platform::fake
