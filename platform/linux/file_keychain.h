#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/keychain.h"

namespace platform::linux {

// The keychain as one JSON file (mode 0600; a folder it makes is 0700, one
// that exists keeps its mode), replaced atomically on every write. A file that exists but cannot be read or
// parsed is a failure for reads and writes alike: it is never overwritten
// by a write that could not see what it held. A file of ours with another
// mode is set back to 0600 (and that is logged); another user's file is
// refused the same way as an unreadable one.
class FileKeychain final : public platform::Keychain {
 public:
  // A file past this size is refused as one that does not parse.
  static constexpr size_t maxFileBytes = 1 << 20;

  explicit FileKeychain(std::filesystem::path file) : file_(std::move(file)) {}

  KeychainRead read(const std::string& service, const std::string& account, bool synchronizable = false) const override;
  int update(const std::string& service, const std::string& account, const std::optional<std::vector<uint8_t>>& data,
             const std::optional<std::string>& label, bool synchronizable = false) override;
  int add(const KeychainItem& item) override;
  int remove(const std::string& service, const std::string& account, bool synchronizable = false) override;
  int removeAll(const std::string& service, bool synchronizable) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  int load(std::vector<KeychainItem>& items) const;
  // Refuses another user's file and anything but a file; repairs the mode
  // of ours, unless `throughLink` (a link's target is never ours to change).
  int checkOwnership(int fd, bool throughLink) const;
  int save(const std::vector<KeychainItem>& items) const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  mutable bool modeWarned_ = false;  // under mutex_
};

}  // namespace platform::linux
