#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace platform {

namespace {

std::string failure(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

bool writeAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    contents.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string makeMissingFolders(const std::filesystem::path& folder, unsigned mode) {
  // Parents first, from the top; a folder that appears meanwhile is fine.
  std::filesystem::path path;
  for (const auto& part : folder.lexically_normal()) {
    path /= part;
    if (part.empty() || part == path.root_path()) continue;
    if (::mkdir(path.c_str(), mode) == 0) {
      // The umask may take bits away from what was asked, never add any:
      // giving the owner back its own bits opens nothing to anyone else.
      struct stat made {};
      if (::stat(path.c_str(), &made) == 0 && (made.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
      continue;
    }
    if (errno != EEXIST) return failure(("create folder " + path.string()).c_str(), errno);
  }
  struct stat existing {};
  if (::stat(folder.c_str(), &existing) != 0) return failure("create folder", errno);
  if (!S_ISDIR(existing.st_mode)) return "create folder: " + folder.string() + " is not a folder";
  return {};
}

std::string makePrivateFolder(const std::filesystem::path& folder, unsigned mode) {
  if (auto error = makeMissingFolders(folder, mode); !error.empty()) return error;
  struct stat existing {};
  if (::stat(folder.c_str(), &existing) != 0) return failure("create folder", errno);
  if ((existing.st_mode & 07777) != mode && ::chmod(folder.c_str(), mode) != 0) return failure("chmod folder", errno);
  return {};
}

OpenedFolder openPrivateFolder(const std::filesystem::path& folder, unsigned mode) {
  const auto parent = folder.parent_path();
  std::error_code ignored;
  if (!parent.empty() && !std::filesystem::exists(parent, ignored))
    if (auto error = makePrivateFolder(parent, mode); !error.empty()) return {-1, error};
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
    return {-1, failure(("create folder " + folder.string()).c_str(), errno)};
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      return {-1, folder.string() + " is a symbolic link; refused"};
    if (error == ENOTDIR) return {-1, folder.string() + " is not a folder; refused"};
    return {-1, failure(("open folder " + folder.string()).c_str(), error)};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return {-1, failure(("read folder " + folder.string()).c_str(), error)};
  }
  if (info.st_uid != ::geteuid()) {
    ::close(fd);
    return {-1, folder.string() + " belongs to another user; refused"};
  }
  if ((info.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    return {-1, failure(("chmod folder " + folder.string()).c_str(), error)};
  }
  return {fd, {}};
}

std::string writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
  const auto parent = path.parent_path();
  const int folder = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return failure("create temporary file", errno);
  auto result = writeFileAtomicallyIn(folder, path.filename().string(), contents, mode);
  ::close(folder);
  return result;
}

std::string writeFileAtomicallyIn(int folder, const std::string& name, std::string_view contents, unsigned mode) {
  // A temporary name beside it, made with O_EXCL, in the form mkstemp
  // gives ("." + the name + "." + six letters and digits), which sweeps of
  // half-written files know.
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = "." + name + ".";
    for (int i = 0; i < 6; ++i) temporary += letters[random() % (sizeof letters - 1)];
    fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return failure("create temporary file", errno);
  }
  if (fd < 0) return failure("create temporary file", EEXIST);
  auto abandon = [&](std::string why) {
    ::close(fd);
    ::unlinkat(folder, temporary.c_str(), 0);
    return why;
  };
  if (::fchmod(fd, mode) != 0) return abandon(failure("chmod", errno));
  if (!writeAll(fd, contents)) return abandon(failure("write", errno));
  if (::fsync(fd) != 0) return abandon(failure("fsync", errno));
  if (::close(fd) != 0) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return failure("close", errno);
  }
  if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    return failure("rename", error);
  }
  // The rename itself must reach the disk too.
  ::fsync(folder);
  return {};
}

}  // namespace platform
