#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Status numbers of keychain calls. Only success and notFound carry meaning
// for callers; every other number is a failure that is logged as it is.
namespace KeychainStatus {
inline constexpr int success = 0;
inline constexpr int notFound = -25300;
inline constexpr int duplicateItem = -25299;
inline constexpr int ioFailed = -36;         // the store could not be read or written
inline constexpr int decodeFailed = -26275;  // the store is there but unreadable
}  // namespace KeychainStatus

// When an item may be read: while the device is unlocked, or from the first
// unlock after a start on.
enum class KeychainAccessibility { whenUnlocked, afterFirstUnlock };

// One secret item, found by service, account and whether it is
// synchronisable. A synchronisable item is one the platform would carry to
// the user's other devices; the two kinds never see each other: a call for
// one finds no item of the other, even under the same service and account.
struct KeychainItem {
  std::string service;
  std::string account;
  std::optional<std::string> label;
  std::vector<uint8_t> data;
  bool synchronizable = false;
  std::optional<KeychainAccessibility> accessibility = std::nullopt;
  bool operator==(const KeychainItem&) const = default;
};

struct KeychainRead {
  int status = KeychainStatus::notFound;
  std::optional<KeychainItem> item;  // present exactly when status is success
};

// Generic secret items. Safe to call from any thread. A read that fails
// for any reason other than a missing item says so with its status: callers
// must not treat it as "not found".
class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual KeychainRead read(const std::string& service, const std::string& account,
                            bool synchronizable = false) const = 0;
  // Changes the data and/or label of an existing item; notFound if none.
  virtual int update(const std::string& service, const std::string& account,
                     const std::optional<std::vector<uint8_t>>& data, const std::optional<std::string>& label,
                     bool synchronizable = false) = 0;
  // Adds a new item; duplicateItem if one exists.
  virtual int add(const KeychainItem& item) = 0;
  virtual int remove(const std::string& service, const std::string& account, bool synchronizable = false) = 0;
  // Removes every item of `service` of the given kind, on any account;
  // notFound when there was none.
  virtual int removeAll(const std::string& service, bool synchronizable) = 0;
};

}  // namespace platform
