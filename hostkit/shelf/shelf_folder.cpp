#include "hostkit/shelf/shelf_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/bounded_file.h"
#include "core/log.h"
#include "core/uuid.h"
#include "hostkit/shelf/shelf_index.h"
#include "platform/atomic_file.h"

namespace qel {

using tavrin::Log;

namespace {

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

}  // namespace

int ShelfFolder::readFile(const std::filesystem::path& path, std::string& out, size_t maxBytes) {
  auto read = tavrin::BoundedRead::of(path, maxBytes);
  out = std::move(read.bytes);
  return errorOf(read);
}

int ShelfFolder::errorOf(const tavrin::BoundedRead& read) {
  switch (read.outcome) {
    case tavrin::BoundedRead::Outcome::read:
      return 0;
    case tavrin::BoundedRead::Outcome::tooLarge:
      return EFBIG;
    // A FIFO or a device is read as a folder is: not a record at all.
    case tavrin::BoundedRead::Outcome::notAFile:
      return EISDIR;
    case tavrin::BoundedRead::Outcome::missing:
    case tavrin::BoundedRead::Outcome::failed:
      break;
  }
  return read.error != 0 ? read.error : EIO;
}

namespace {

// The names in `folder`, without "." and "..": nothing when it cannot be listed.
std::optional<std::vector<std::string>> namesIn(int folder) {
  const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listed < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const auto* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// An open folder, closed with it.
struct FolderHandle {
  explicit FolderHandle(const std::filesystem::path& path)
      : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderHandle() {
    if (fd >= 0) ::close(fd);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  int fd;
};

// Removes one entry of `folder`, never recursing: a folder only when empty,
// a link itself. 0 or the errno.
int removeEntry(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return ::unlinkat(folder, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

bool isSetAsideCopyOf(std::string_view name, std::string_view file) {
  if (!name.starts_with(file)) return false;
  name.remove_prefix(file.size());
  if (!name.starts_with(ShelfFolder::setAsideMark)) return false;
  name.remove_prefix(std::strlen(ShelfFolder::setAsideMark));
  return name.empty() || name.front() == '.';
}

}  // namespace

ShelfFolder::ShelfFolder(std::filesystem::path folder, tavrin::ClockPtr clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

std::string ShelfFolder::prepare() const {
  struct stat link {};
  const bool linked = ::lstat(folder_.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (linked) {
    // A shelf moved elsewhere and linked back: used where it is.
    struct stat target {};
    if (::stat(folder_.c_str(), &target) != 0)
      return "the link " + folder_.string() + " leads nowhere: " + std::strerror(errno);
    if (!S_ISDIR(target.st_mode)) return "the link " + folder_.string() + " leads to no folder";
  } else if (auto error = platform::makeMissingFolders(folder_, 0700); !error.empty()) {
    return error;
  }
  // Only a folder made here is made private: one that stood keeps its mode
  // and owner, so that a folder shared with others stays open to them (the
  // contents are 0600 all the same).
  struct stat info {};
  if (::stat(folder_.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
    Log::info(std::string("shelf: folder is ") + (linked ? "a link to a folder " : "") + "open to others (mode " +
              octal(info.st_mode & 07777) + "); left as it is");
  if (::faccessat(AT_FDCWD, folder_.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return folder_.string() + " cannot be written (" + std::strerror(errno) +
           "); the shelf is read as it is, and nothing new is kept on it";
  return {};
}

ShelfFolder::Read ShelfFolder::read(const char* name) const {
  const auto path = folder_ / name;
  struct stat info {};
  // The repair never follows a link: one put in the file's place after the
  // look fails it rather than changing what it leads to. A mode that shuts
  // the owner out is repaired before the file is opened.
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 07777) != 0600) {
    const std::string was = octal(info.st_mode & 07777);
    if (::fchmodat(AT_FDCWD, path.c_str(), 0600, AT_SYMLINK_NOFOLLOW) == 0) {
      Log::info(std::string("shelf: ") + name + " mode was " + was + "; set to 0600");
    } else {
      Log::info(std::string("shelf: ") + name + " mode is " + was +
                " and could not be set to 0600: " + std::strerror(errno));
    }
  }
  Read result;
  const int error = readFile(path, result.bytes, maxRecordBytes);
  if (error == 0) {
    result.state = Reading::read;
  } else if (error == ENOENT || error == ENOTDIR) {
    result.state = Reading::missing;
  } else if (error == EISDIR || error == EFBIG) {
    result.state = Reading::damaged;
  } else {
    result.state = Reading::unavailable;
    result.error = error;
  }
  if (result.state != Reading::read) result.bytes.clear();
  return result;
}

std::string ShelfFolder::stamp() const {
  const double now = clock_->now();
  std::tm parts{};
  const auto seconds = static_cast<std::time_t>(std::isfinite(now) && std::abs(now) < 1e15 ? now : 0);
  char text[32];
  if (!::gmtime_r(&seconds, &parts) || std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &parts) == 0)
    return "unknown";
  return text;
}

std::vector<std::string> ShelfFolder::setAsideCopies(std::string_view name) const {
  FolderHandle folder(folder_);
  std::vector<std::string> copies;
  if (folder.fd < 0) return copies;
  if (auto names = namesIn(folder.fd)) {
    for (auto& entry : *names) {
      if (isSetAsideCopyOf(entry, name)) copies.push_back(std::move(entry));
    }
  }
  // By name is by time; the earlier version's name without a time sorts first.
  std::sort(copies.begin(), copies.end());
  return copies;
}

std::optional<std::string> ShelfFolder::setAside(const char* name) const {
  const auto from = folder_ / name;
  const std::string base = std::string(name) + setAsideMark + "." + stamp();
  constexpr int attempts = 100;
  std::string aside;
  for (int i = 1; aside.empty() && i <= attempts; ++i) {
    const std::string candidate = i == 1 ? base : base + "-" + std::to_string(i);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (folder_ / candidate).c_str(), RENAME_NOREPLACE) == 0) {
      aside = candidate;
    } else if (errno != EEXIST) {
      Log::info(std::string("shelf: could not set ") + name + " aside: " + std::strerror(errno));
      return std::nullopt;
    }
  }
  if (aside.empty()) {
    Log::info(std::string("shelf: could not set ") + name + " aside: every name for this second is taken");
    return std::nullopt;
  }
  Log::info(std::string("shelf: ") + name + " set aside as " + aside);
  auto older = setAsideCopies(name);
  std::erase(older, aside);
  FolderHandle folder(folder_);
  // The copy just made stays whatever its name says (a clock set back).
  for (size_t i = 0; folder.fd >= 0 && older.size() - i + 1 > keptSetAsideCopies; ++i) {
    if (removeEntry(folder.fd, older[i]) == 0) Log::info("shelf: removed the oldest set-aside copy " + older[i]);
  }
  return aside;
}

bool ShelfFolder::hasSetAsideCopies() const {
  return !setAsideCopies(indexName).empty() || !setAsideCopies(unreadName).empty();
}

std::optional<std::vector<tavrin::wire::Json>> ShelfFolder::keepUnread(
    const std::vector<tavrin::wire::Json>& records) const {
  std::vector<tavrin::wire::Json> held;
  const auto current = read(unreadName);
  switch (current.state) {
    case Reading::missing:
      break;
    case Reading::unavailable:
      Log::info(std::string("shelf: ") + unreadName + " cannot be read: " + std::strerror(current.error));
      return std::nullopt;
    case Reading::read:
      if (auto decoded = ShelfIndex::decodeRecords(current.bytes)) {
        held = std::move(*decoded);
        break;
      }
      [[fallthrough]];
    case Reading::damaged:
      if (!setAside(unreadName)) return std::nullopt;
      break;
  }
  const size_t before = held.size();
  for (const auto& record : records) {
    if (std::find(held.begin(), held.end(), record) == held.end()) held.push_back(record);
  }
  if (held.size() == before) return held;
  const auto text = ShelfIndex::encodeRecords(held);
  if (!text) return std::nullopt;
  if (const auto error = platform::writeFileAtomically(folder_ / unreadName, *text, 0600); !error.empty()) {
    Log::info(std::string("shelf: could not write ") + unreadName + ": " + error);
    return std::nullopt;
  }
  return held;
}

size_t ShelfFolder::sweep(const std::function<bool(const std::string& name)>& keep, bool contentsToo) const {
  FolderHandle folder(folder_);
  if (folder.fd < 0) return 0;
  const auto names = namesIn(folder.fd);
  if (!names) return 0;
  size_t removed = 0;
  for (const auto& name : *names) {
    const auto kind = kindOf(name);
    if (kind == Name::foreign || kind == Name::record) continue;
    if (kind == Name::content && !contentsToo) continue;
    if (keep(name)) continue;
    struct stat info {};
    if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) continue;
    if (::unlinkat(folder.fd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

std::optional<std::string> ShelfFolder::contentID(std::string_view name) {
  constexpr size_t idLength = 36;
  if (name.size() <= idLength) return std::nullopt;
  const auto id = name.substr(0, idLength);
  const auto extension = name.substr(idLength);
  if (extension != ".txt" && extension != ".png" && extension != ".jpg" && extension != ".file" &&
      extension != ".thumb.jpg")
    return std::nullopt;
  const auto uuid = tavrin::Uuid::parse(id);
  if (!uuid || uuid->text() != id) return std::nullopt;
  return std::string(id);
}

ShelfFolder::Name ShelfFolder::kindOf(std::string_view name) {
  if (name == indexName || name == unreadName || isSetAsideCopyOf(name, indexName) ||
      isSetAsideCopyOf(name, unreadName))
    return Name::record;
  if (contentID(name)) return Name::content;
  if (name.ends_with(".part")) {
    const auto id = name.substr(0, name.size() - 5);
    const auto uuid = tavrin::Uuid::parse(id);
    return uuid && uuid->text() == id ? Name::incoming : Name::foreign;
  }
  // What an atomic write killed midway leaves: "." + the target's name + "."
  // + six letters and digits. Only targets the store writes count.
  constexpr size_t tail = 7;
  if (name.size() > tail + 1 && name.front() == '.' && name[name.size() - tail] == '.' &&
      std::all_of(name.end() - (tail - 1), name.end(),
                  [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); })) {
    const auto target = name.substr(1, name.size() - tail - 1);
    if (target == indexName || target == unreadName || contentID(target)) return Name::temporary;
  }
  return Name::foreign;
}

}  // namespace qel
