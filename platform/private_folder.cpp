#include "platform/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"

namespace platform {

std::variant<std::shared_ptr<PrivateFolder>, std::string> PrivateFolder::open(const std::filesystem::path& path,
                                                                              unsigned mode) {
  const auto where = path.string();
  std::error_code ignored;
  if (path.has_parent_path() && !std::filesystem::exists(path.parent_path(), ignored))
    if (auto error = makePrivateFolder(path.parent_path(), mode); !error.empty()) return error;
  // mkdir makes nothing where a link stands, even one that leads nowhere.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
    return "create folder " + where + ": " + std::strerror(errno);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return where + " is a link";
    if (error == ENOTDIR) return where + " is not a folder";
    return "open folder " + where + ": " + std::strerror(error);
  }
  std::shared_ptr<PrivateFolder> folder(new PrivateFolder(path, fd));
  struct stat info {};
  if (::fstat(fd, &info) != 0) return "open folder " + where + ": " + std::strerror(errno);
  if (info.st_uid != ::geteuid()) return where + " belongs to another user";
  if ((info.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)
    return "chmod folder " + where + ": " + std::strerror(errno);
  return folder;
}

PrivateFolder::~PrivateFolder() { ::close(fd_); }

bool PrivateFolder::hasFile(const std::string& name) const {
  struct stat info {};
  return ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

size_t PrivateFolder::removeFiles(const std::function<bool(const std::string& name)>& remove) const {
  std::vector<std::string> names;
  const int listed = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return 0;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return 0;
  }
  while (const auto* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && remove(name)) names.push_back(name);
  }
  ::closedir(dir);
  size_t removed = 0;
  for (const auto& name : names) {
    struct stat info {};
    if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) continue;
    if (::unlinkat(fd_, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

std::string PrivateFolder::writeFile(const std::string& name, std::string_view contents, unsigned mode) const {
  return writeFileAtomicallyIn(fd_, name, contents, mode);
}

}  // namespace platform
