#include "hostkit/links/link_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/log.h"
#include "core/shelf_peer.h"
#include "core/text.h"
#include "platform/atomic_file.h"

namespace qel::LinkIdentity {

namespace {

// The file holds 32 characters; anything much longer is not ours to read whole.
constexpr size_t readLimit = 4096;

// Nothing when it cannot be read; `missing` then says whether it is not there at all.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, bool& missing) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  missing = fd < 0 && errno == ENOENT;
  if (fd < 0) return std::nullopt;
  std::string contents;
  char buffer[512];
  while (contents.size() <= readLimit) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    contents.append(buffer, size_t(got));
  }
  ::close(fd);
  if (contents.size() > readLimit) return std::nullopt;
  return contents;
}

}  // namespace

std::filesystem::path defaultFile(const platform::Paths& paths) { return paths.appSupport() / "link-id"; }

std::optional<std::string> make() {
  const auto bytes = tavrin::secureRandomBytes(16);
  if (!bytes) return std::nullopt;
  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  for (const uint8_t byte : *bytes) {
    id += digits[byte >> 4];
    id += digits[byte & 0x0f];
  }
  return id;
}

std::optional<std::string> load(const std::filesystem::path& file) {
  bool missing = false;
  const auto contents = readSmallFile(file, missing);
  if (contents && tavrin::text::isValidUTF8(*contents)) {
    auto id = tavrin::text::trim(*contents);
    if (tavrin::ShelfPeer::isID(id)) return id;
  }
  // A file that was there and is replaced takes this host's identity with
  // it: the other hosts it shared with no longer know it.
  if (!missing)
    tavrin::Log::info(std::string("link id: ") +
                      (contents ? "the file held no identifier" : "the file could not be read") +
                      "; a new identity replaces it, and hosts that shared with this one must pair again");
  auto id = make();
  if (!id) {
    tavrin::Log::info("link id: no secure random bytes, so this run shares its shelf with no other Veru");
    return std::nullopt;
  }
  // Only a missing folder is made (0700): one that stands keeps its mode
  // and owner. A folder that cannot be made shows in the write's own error.
  platform::makeMissingFolders(file.parent_path(), 0700);
  if (const auto error = platform::writeFileAtomically(file, *id, 0600); !error.empty())
    tavrin::Log::info("link id not saved: " + file.string() + ": " + error +
                      "; hosts that pair with this run must pair again after the next start");
  return id;
}

}  // namespace qel::LinkIdentity
