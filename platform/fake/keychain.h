#pragma once

#include <map>
#include <mutex>
#include <tuple>

#include "platform/keychain.h"

namespace platform::fake {

// An in-memory keychain that counts reads and writes and can be told to
// fail them.
class Keychain final : public platform::Keychain {
 public:
  KeychainRead read(const std::string& service, const std::string& account,
                    bool synchronizable = false) const override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (readFailure_ != KeychainStatus::success) return {readFailure_, std::nullopt};
    auto found = items_.find({service, account, synchronizable});
    if (found == items_.end()) return {KeychainStatus::notFound, std::nullopt};
    return {KeychainStatus::success, found->second};
  }
  int update(const std::string& service, const std::string& account, const std::optional<std::vector<uint8_t>>& data,
             const std::optional<std::string>& label, bool synchronizable = false) override {
    std::lock_guard lock(mutex_);
    if (writeFailure_ != KeychainStatus::success) return writeFailure_;
    auto found = items_.find({service, account, synchronizable});
    if (found == items_.end()) return KeychainStatus::notFound;
    ++writes_;
    if (data) found->second.data = *data;
    if (label) found->second.label = *label;
    return KeychainStatus::success;
  }
  int add(const KeychainItem& item) override {
    std::lock_guard lock(mutex_);
    if (writeFailure_ != KeychainStatus::success) return writeFailure_;
    if (items_.count(keyOf(item))) return KeychainStatus::duplicateItem;
    ++writes_;
    items_[keyOf(item)] = item;
    return KeychainStatus::success;
  }
  int remove(const std::string& service, const std::string& account, bool synchronizable = false) override {
    std::lock_guard lock(mutex_);
    if (writeFailure_ != KeychainStatus::success) return writeFailure_;
    if (!items_.erase({service, account, synchronizable})) return KeychainStatus::notFound;
    ++writes_;
    return KeychainStatus::success;
  }
  int removeAll(const std::string& service, bool synchronizable) override {
    std::lock_guard lock(mutex_);
    if (writeFailure_ != KeychainStatus::success) return writeFailure_;
    const auto removed = std::erase_if(items_, [&](const auto& entry) {
      return entry.second.service == service && entry.second.synchronizable == synchronizable;
    });
    if (removed == 0) return KeychainStatus::notFound;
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
    const auto key = keyOf(item);
    items_[key] = std::move(item);
  }
  std::optional<KeychainItem> peek(const std::string& service, const std::string& account,
                                   bool synchronizable = false) const {
    std::lock_guard lock(mutex_);
    auto found = items_.find({service, account, synchronizable});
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
  using Key = std::tuple<std::string, std::string, bool>;
  static Key keyOf(const KeychainItem& item) { return {item.service, item.account, item.synchronizable}; }

  mutable std::mutex mutex_;
  std::map<Key, KeychainItem> items_;
  int readFailure_ = KeychainStatus::success;
  int writeFailure_ = KeychainStatus::success;
  mutable int reads_ = 0;
  int writes_ = 0;
};

}  // namespace platform::fake
