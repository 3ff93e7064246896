#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

// A file of our own read whole, but never more than `maxBytes` of it: a file
// that a user, a tool or an attacker made huge costs no more memory than the
// bound. Only a regular file is read (a FIFO or a device at the path is
// neither waited on nor read).
struct BoundedRead {
  enum class Outcome { read, missing, tooLarge, notAFile, failed };
  Outcome outcome = Outcome::missing;
  std::string bytes;
  int error = 0;  // errno, for `failed`

  static BoundedRead of(const std::filesystem::path& path, size_t maxBytes);
};

}  // namespace platform
