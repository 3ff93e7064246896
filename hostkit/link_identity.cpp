#include "hostkit/link_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/log.h"
#include "core/shelf_peer.h"
#include "core/text.h"
#include "platform/atomic_file.h"

namespace qel::LinkIdentity {

namespace {

// The file holds 32 characters; anything much longer is not ours to read whole.
constexpr size_t readLimit = 4096;

std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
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
  if (const auto contents = readSmallFile(file); contents && tavrin::text::isValidUTF8(*contents)) {
    auto id = tavrin::text::trim(*contents);
    if (tavrin::ShelfPeer::isID(id)) return id;
  }
  auto id = make();
  if (!id) {
    tavrin::Log::info("link id: no secure random bytes, so this run shares its shelf with no other Veru");
    return std::nullopt;
  }
  // A folder that cannot be made shows in the write's own error.
  platform::makePrivateFolder(file.parent_path(), 0700);
  if (const auto error = platform::writeFileAtomically(file, *id, 0600); !error.empty())
    tavrin::Log::info("link id not saved: " + error);
  return id;
}

}  // namespace qel::LinkIdentity
