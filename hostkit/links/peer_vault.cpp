#include "hostkit/links/peer_vault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/log.h"
#include "hostkit/session/token_store.h"
#include "platform/atomic_file.h"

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

PeerVault::Read FilePeerVault::load() {
  // Non-blocking and regular files only: a pipe or a device put in the
  // file's place must not hold the store's start.
  const int fd = ::open(url_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    Log::info("peers file not read: " + std::string(std::strerror(errno)));
    return {Read::Outcome::failed, {}};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    Log::info("peers file not read: not a regular file");
    return {Read::Outcome::failed, {}};
  }
  Bytes bytes;
  uint8_t buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      Log::info("peers file not read: " + std::string(std::strerror(error)));
      return {Read::Outcome::failed, {}};
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return {Read::Outcome::found, std::move(bytes)};
}

void FilePeerVault::save(const std::optional<Bytes>& bytes) {
  if (!bytes) {
    // Nothing left to keep; a file that is already gone is no failure.
    ::unlink(url_.c_str());
    return;
  }
  // Only folders that are missing are made (0700); one that exists keeps
  // its owner's permissions, so a file placed in a shared folder does not
  // close that folder to others.
  const auto folder = url_.parent_path();
  if (!folder.empty()) {
    if (const auto error = platform::makeMissingFolders(folder, 0700); !error.empty()) {
      Log::info("peers not saved: " + error);
      return;
    }
  }
  const std::string_view contents(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (const auto error = platform::writeFileAtomically(url_, contents, 0600); !error.empty()) {
    Log::info("peers not saved: " + error);
    return;
  }
  // The file is made 0600 before its bytes go in; this says so of the
  // file that now stands at the path.
  if (::chmod(url_.c_str(), 0600) != 0) Log::info("peers not saved: chmod: " + std::string(std::strerror(errno)));
}

}  // namespace qel
