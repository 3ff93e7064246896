#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/keychain.h"

namespace qel {

// Where the peers record is kept between runs.
class PeerVault {
 public:
  using Bytes = std::vector<uint8_t>;

  // What a read found. `failed` is a read that could not tell what is
  // stored: the caller must not write over the record on its strength.
  struct Read {
    enum class Outcome { found, missing, failed };
    Outcome outcome = Outcome::missing;
    Bytes bytes;  // the record, when found
  };

  virtual ~PeerVault() = default;
  virtual Read load() = 0;
  // Stores `bytes`; nothing deletes what is stored. Failures are logged.
  virtual void save(const std::optional<Bytes>& bytes) = 0;
};

// The peers record as one secret item of the keychain file (service the
// bundle identifier, account "peers"); the label is given when the item is
// made. Holds no state; the store calls it under its own lock.
class KeychainPeerVault final : public PeerVault {
 public:
  static constexpr const char* account = "peers";
  static constexpr const char* label = "Tavrin Veru（分け合っているパソコン）";

  explicit KeychainPeerVault(std::shared_ptr<platform::Keychain> keychain) : keychain_(std::move(keychain)) {}

  Read load() override;
  void save(const std::optional<Bytes>& bytes) override;

 private:
  std::shared_ptr<platform::Keychain> keychain_;
};

// The peers record as the whole content of one file. Saving makes the
// missing folders above it 0700, replaces the file atomically and leaves it
// 0600; the first step that fails stops the rest and is logged. Holds no
// state beyond the path; the store calls it under its own lock.
class FilePeerVault final : public PeerVault {
 public:
  explicit FilePeerVault(std::filesystem::path url) : url_(std::move(url)) {}

  Read load() override;
  void save(const std::optional<Bytes>& bytes) override;

 private:
  std::filesystem::path url_;
};

}  // namespace qel
