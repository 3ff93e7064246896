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
  auto opened = openPrivateFolder(path, mode);
  if (opened.fd < 0) return std::move(opened.error);
  return std::shared_ptr<PrivateFolder>(new PrivateFolder(path, opened.fd));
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
