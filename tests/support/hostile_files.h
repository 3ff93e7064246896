#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace tavrin::test {

// What another program may put in the place of a state file: each makes
// `path` (its folder exists) one of them. A read that opens a FIFO without
// care waits for a writer that never comes; one of a device or a sparse file
// reads without end, or takes its size in memory.
struct HostileFile {
  const char* name;
  std::function<void(const std::filesystem::path& path)> make;
};

inline const std::vector<HostileFile>& hostileFiles() {
  static const std::vector<HostileFile> files{
      {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }},
      {"a device", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
      {"a 3 GiB sparse file",
       [](const auto& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
         ASSERT_GE(fd, 0) << path;
         EXPECT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
         ::close(fd);
       }},
  };
  return files;
}

}  // namespace tavrin::test
