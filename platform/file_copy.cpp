#include "platform/file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

std::string copyFailure(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports what close said.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void syncFolder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// Gives `from` the name `to` unless something is there already.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool writeAt(int fd, const char* data, size_t count, off_t offset) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, data, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// What copyRange and copyData return when the source ended before the
// length it had when it was opened: the copy would hold made-up zeros.
constexpr int shrunk = -1;

// Copies [from, to) of `in` to the same place in `out`; 0, shrunk or an errno.
int copyRange(int in, int out, off_t from, off_t to) {
  bool kernelCopy = true;
  std::vector<char> buffer;
  while (from < to) {
    const size_t want = static_cast<size_t>(std::min<off_t>(to - from, off_t(1) << 30));
    if (kernelCopy) {
      loff_t inAt = from;
      loff_t outAt = from;
      const ssize_t n = ::copy_file_range(in, &inAt, out, &outAt, want, 0);
      if (n > 0) {
        from += n;
        continue;
      }
      // Some file systems answer 0 where they cannot copy: the reads below
      // tell the end of the file apart.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
      kernelCopy = false;
      buffer.resize(1 << 20);
    }
    const ssize_t n = ::pread(in, buffer.data(), std::min(want, buffer.size()), from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return shrunk;
    if (!writeAt(out, buffer.data(), static_cast<size_t>(n), from)) return errno ? errno : EIO;
    from += n;
  }
  return 0;
}

// Copies the data of `in` (`size` bytes) into `out`, leaving holes as holes;
// shrunk when `in` holds fewer bytes than that by the end.
int copyData(int in, int out, off_t size) {
  off_t at = 0;
  while (at < size) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    off_t hole = size;
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left, or the file ends here
      data = at;                  // no hole information: copy it all
    } else {
      hole = ::lseek(in, data, SEEK_HOLE);
      if (hole < 0 || hole > size) hole = size;
    }
    if (data >= size) break;
    if (const int error = copyRange(in, out, data, hole)) return error;
    at = hole;
  }
  // A file cut shorter past its last data (or inside a trailing hole) is
  // only seen in its length.
  struct stat now {};
  if (::fstat(in, &now) != 0) return errno;
  if (now.st_size < size) return shrunk;
  // The length, with a trailing hole; past a size limit this fails too.
  return ::ftruncate(out, size) == 0 ? 0 : errno;
}

// The name of the temporary file for `target`: hidden, in the same folder,
// short enough for any target name.
std::string temporaryPattern(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  if (name.size() > 200) name.resize(200);
  return (target.parent_path() / ("." + name + ".XXXXXX")).string();
}

}  // namespace

std::string copyOpenFile(int in, off_t size, int out) {
  const int error = copyData(in, out, size);
  if (error == shrunk) return "copy: the source became shorter while it was copied";
  return error == 0 ? std::string() : copyFailure("copy", error);
}

std::string createExclusiveFile(const std::filesystem::path& path, unsigned mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (fd.get() < 0) return copyFailure("create file", errno);
  // The umask may have taken bits away.
  if (::fchmod(fd.get(), mode) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    return copyFailure("chmod", error);
  }
  return {};
}

namespace {

// Opens `source` for a copy: a regular file (a link is followed). Returns
// the reason when it is not one.
std::string openSource(const std::filesystem::path& source, Fd& in, off_t& size) {
  // Non-blocking, so that a FIFO where a file was expected cannot hang us.
  in.reset(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return copyFailure("open source", errno);
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return copyFailure("read source attributes", errno);
  if (!S_ISREG(info.st_mode)) return "copy: " + source.filename().string() + " is not a regular file";
  size = info.st_size;
  return {};
}

// Gives `out` the mode and the data of `in`, syncs and closes it.
std::string fill(const Fd& in, off_t size, Fd& out, unsigned mode) {
  if (::fchmod(out.get(), mode) != 0) return copyFailure("chmod", errno);
  if (auto error = copyOpenFile(in.get(), size, out.get()); !error.empty()) return error;
  if (::fsync(out.get()) != 0) return copyFailure("fsync", errno);
  if (out.close() != 0) return copyFailure("close", errno);
  return {};
}

std::string copyFile(const std::filesystem::path& source, const std::filesystem::path& target, unsigned mode,
                     bool replace) {
  Fd in;
  off_t size = 0;
  if (auto error = openSource(source, in, size); !error.empty()) return error;

  std::string temporary = temporaryPattern(target);
  Fd out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (out.get() < 0) return copyFailure("create temporary file", errno);
  auto abandon = [&](std::string why) {
    ::unlink(temporary.c_str());
    return why;
  };
  if (auto error = fill(in, size, out, mode); !error.empty()) return abandon(std::move(error));
  if (replace) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon(copyFailure("rename", errno));
  } else if (const int error = renameNoReplace(temporary, target)) {
    return abandon(copyFailure("rename", error));
  }
  syncFolder(target.parent_path());
  return {};
}

// Copies `source` into `target`, which the copy creates with O_EXCL: the
// name is ours from the first byte, and a failed copy deletes it again.
std::string copyExclusive(const std::filesystem::path& source, const std::filesystem::path& target, unsigned mode,
                          bool* taken) {
  Fd in;
  off_t size = 0;
  if (auto error = openSource(source, in, size); !error.empty()) return error;
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (out.get() < 0) {
    if (errno == EEXIST && taken) *taken = true;
    return copyFailure("create file", errno);
  }
  if (auto error = fill(in, size, out, mode); !error.empty()) {
    ::unlink(target.c_str());
    return error;
  }
  syncFolder(target.parent_path());
  return {};
}

}  // namespace

std::string copyFileInto(const std::filesystem::path& source, const std::filesystem::path& target, unsigned mode) {
  return copyFile(source, target, mode, false);
}

std::string copyFileOver(const std::filesystem::path& source, const std::filesystem::path& target, unsigned mode) {
  return copyFile(source, target, mode, true);
}

std::string moveFileInto(const std::filesystem::path& source, const std::filesystem::path& target, unsigned mode,
                         bool* taken) {
  if (taken) *taken = false;
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) return copyFailure("read source attributes", errno);
  auto copyThenDelete = [&]() -> std::string {
    auto error = copyExclusive(source, target, mode, taken);
    if (error.empty()) ::unlink(source.c_str());
    return error;
  };
  // A link is never moved itself: what lies behind it could change later.
  if (S_ISLNK(info.st_mode)) return copyThenDelete();
  if (!S_ISREG(info.st_mode)) return "move: " + source.filename().string() + " is not a regular file";
  if (const int error = renameNoReplace(source, target)) {
    if (error == EXDEV) return copyThenDelete();
    if (error == EEXIST && taken) *taken = true;
    return copyFailure("rename", error);
  }
  // Something else may have been put at the source between the look and the
  // rename; only a regular file may stay.
  Fd moved(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat placed {};
  if (moved.get() < 0 || ::fstat(moved.get(), &placed) != 0 || !S_ISREG(placed.st_mode)) {
    ::unlink(target.c_str());
    return "move: " + source.filename().string() + " is not a regular file";
  }
  if (::fchmod(moved.get(), mode) != 0) {
    const int error = errno;
    ::unlink(target.c_str());
    return copyFailure("chmod", error);
  }
  ::fsync(moved.get());
  syncFolder(target.parent_path());
  return {};
}

bool sameFileContents(const std::filesystem::path& a, const std::filesystem::path& b) {
  Fd first(::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  Fd second(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (first.get() < 0 || second.get() < 0) return false;
  struct stat infoA {
  }, infoB{};
  if (::fstat(first.get(), &infoA) != 0 || ::fstat(second.get(), &infoB) != 0) return false;
  if (!S_ISREG(infoA.st_mode) || !S_ISREG(infoB.st_mode) || infoA.st_size != infoB.st_size) return false;
  if (infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino) return true;
  constexpr size_t chunk = 1 << 16;
  std::vector<char> bufferA(chunk), bufferB(chunk);
  // Reads the next piece of `fd` fully (short only at the end).
  auto fill = [](int fd, std::vector<char>& buffer, off_t at) -> ssize_t {
    size_t filled = 0;
    while (filled < buffer.size()) {
      const ssize_t n = ::pread(fd, buffer.data() + filled, buffer.size() - filled, at + static_cast<off_t>(filled));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(filled);
  };
  for (off_t at = 0;;) {
    const ssize_t gotA = fill(first.get(), bufferA, at);
    const ssize_t gotB = fill(second.get(), bufferB, at);
    if (gotA < 0 || gotB < 0 || gotA != gotB) return false;
    if (gotA == 0) return true;
    if (std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(gotA)) != 0) return false;
    at += gotA;
  }
}

}  // namespace platform
