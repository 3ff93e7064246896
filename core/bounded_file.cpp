#include "core/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {

int BoundedRead::openNonBlocking(const std::filesystem::path& path, int flags) {
  // Non-blocking so that a FIFO at the path does not hold the open.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
}

int BoundedRead::openOwn(const std::filesystem::path& path, bool& throughLink) {
  throughLink = false;
  const int fd = openNonBlocking(path, O_NOFOLLOW);
  if (fd >= 0 || errno != ELOOP) return fd;
  throughLink = true;
  return openNonBlocking(path);
}

BoundedRead BoundedRead::of(const std::filesystem::path& path, size_t maxBytes) {
  const int fd = openNonBlocking(path);
  if (fd < 0) {
    BoundedRead result;
    result.error = errno;
    result.outcome = errno == ENOENT ? Outcome::missing : Outcome::failed;
    return result;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return ofOpen(fd, maxBytes);
}

BoundedRead BoundedRead::ofOpen(int fd, size_t maxBytes) {
  BoundedRead result;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.error = errno;
    result.outcome = Outcome::failed;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.outcome = Outcome::notAFile;
    return result;
  }
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes) {
    result.outcome = Outcome::tooLarge;
    return result;
  }
  // The size may change under us: read to the end, but never past the bound.
  result.bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      result.outcome = Outcome::failed;
      result.bytes.clear();
      return result;
    }
    if (n == 0) break;
    if (result.bytes.size() + static_cast<size_t>(n) > maxBytes) {
      result.bytes.clear();
      result.outcome = Outcome::tooLarge;
      return result;
    }
    result.bytes.append(buffer, static_cast<size_t>(n));
  }
  result.outcome = Outcome::read;
  return result;
}

}  // namespace tavrin
