#include "platform/aside_file.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace platform {

std::filesystem::path keepAside(const std::filesystem::path& file) {
  constexpr int attempts = 100;
  for (int i = 1; i <= attempts; ++i) {
    std::filesystem::path aside = file;
    aside += i == 1 ? ".unreadable" : ".unreadable-" + std::to_string(i);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace platform
