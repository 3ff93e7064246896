#include "hostkit/links/peer_vault.h"

#include <string>

#include "core/log.h"
#include "hostkit/session/token_store.h"

namespace qel {

namespace KeychainStatus = platform::KeychainStatus;
using tavrin::Log;

PeerVault::Read KeychainPeerVault::load() {
  const auto read = keychain_->read(TokenStore::service, account);
  if (read.status == KeychainStatus::notFound) return {};
  if (read.status != KeychainStatus::success || !read.item) {
    Log::info("keychain read (peers) failed: " + std::to_string(read.status));
    return {Read::Outcome::failed, {}};
  }
  return {Read::Outcome::found, read.item->data};
}

void KeychainPeerVault::save(const std::optional<Bytes>& bytes) {
  if (!bytes) {
    const int status = keychain_->remove(TokenStore::service, account);
    if (status != KeychainStatus::success && status != KeychainStatus::notFound)
      Log::info("keychain delete (peers) failed: " + std::to_string(status));
    return;
  }
  const int updated = keychain_->update(TokenStore::service, account, *bytes, std::nullopt);
  if (updated == KeychainStatus::success) return;
  if (updated != KeychainStatus::notFound) {
    Log::info("keychain update (peers) failed: " + std::to_string(updated));
    return;
  }
  const int added = keychain_->add({TokenStore::service, account, std::string(label), *bytes});
  if (added != KeychainStatus::success) Log::info("keychain write (peers) failed: " + std::to_string(added));
}

}  // namespace qel
