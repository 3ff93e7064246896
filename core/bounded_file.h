#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tavrin {

// A file of our own read whole, but never more than `maxBytes` of it: a file
// that a user, a tool or an attacker made huge costs no more memory than the
// bound. Only a regular file is read (a FIFO or a device at the path is
// neither waited on nor read). Reads of every file a user's folders hold go
// through it: a FIFO, a device or a huge sparse file in a state file's place
// costs neither a hang nor the memory.
struct BoundedRead {
  enum class Outcome { read, missing, tooLarge, notAFile, failed };
  Outcome outcome = Outcome::missing;
  std::string bytes;
  int error = 0;  // errno, for `failed` (and `missing`)

  static BoundedRead of(const std::filesystem::path& path, size_t maxBytes);
  // The same checks and bound on a file opened by the caller (who may have
  // checked its owner first); `fd` stays open. Open it with O_NONBLOCK.
  static BoundedRead ofOpen(int fd, size_t maxBytes);
  // The open that of() makes: non-blocking, so that a FIFO at the path
  // does not hold it; -1 with errno on failure.
  static int openNonBlocking(const std::filesystem::path& path, int flags = 0);
  // The same open for a file of ours whose mode the caller may repair on
  // the descriptor: a link at the path is opened through for reading, and
  // `throughLink` says so, as the link's target is never ours to change.
  static int openOwn(const std::filesystem::path& path, bool& throughLink);
};

}  // namespace tavrin
