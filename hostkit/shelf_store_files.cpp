// The shelf store's folder: preparing it, reading and writing the index,
// sweeping strays, and the content files of items.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>

#include "core/log.h"
#include "core/text.h"
#include "hostkit/shelf_index.h"
#include "hostkit/shelf_store.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace qel {

using tavrin::ClipImageFormat;
using tavrin::Log;
using tavrin::ShelfItem;

namespace {

// Reads a whole file; 0 or the errno of what failed.
int readFile(const std::filesystem::path& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  out.clear();
  char buffer[65536];
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return error;
}

bool present(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// What an atomic write leaves when it is killed: "." + name + "." + six characters.
bool isTemporaryName(const std::string& name) {
  return name.size() > 8 && name.front() == '.' && name[name.size() - 7] == '.';
}

}  // namespace

void ShelfStore::prepareFolder() {
  const auto& folder = setup_.folder;
  auto error = platform::makePrivateFolder(folder, 0700);
  if (error.empty() && folder.parent_path().filename() == platform::Paths::appSupportName &&
      ::chmod(folder.parent_path().c_str(), 0700) != 0) {
    error = std::string("chmod parent folder: ") + std::strerror(errno);
  }
  if (!error.empty()) Log::info("shelf: folder not ready: " + error);
}

void ShelfStore::load() {
  const auto indexPath = setup_.folder / indexName;
  std::string bytes;
  const int error = readFile(indexPath, bytes);
  std::optional<ShelfIndex> index;
  bool damaged = false;
  if (error != ENOENT && error != ENOTDIR) {
    if (error == 0) index = ShelfIndex::decode(bytes);
    if (!index) {
      damaged = true;
      Log::info("shelf: index unreadable, starting empty");
      // Kept for whoever looks into it; the contents it listed stay too.
      const auto aside = setup_.folder / damagedIndexName;
      std::error_code ignored;
      std::filesystem::remove_all(aside, ignored);
      if (::rename(indexPath.c_str(), aside.c_str()) != 0)
        Log::info(std::string("shelf: could not set the unreadable index aside: ") + std::strerror(errno));
    }
  }
  if (index) {
    if (index->unreadable > 0)
      Log::info("shelf: index records unreadable, left out: " + std::to_string(index->unreadable));
    for (auto& item : index->items) {
      if (isUUID(item.id) && !item.connection && contentPath(item)) list_.push_back(std::move(item));
    }
    std::stable_sort(list_.begin(), list_.end(), [](const ShelfItem& a, const ShelfItem& b) { return a.at > b.at; });
    savedPaths_ = std::move(index->savedPaths);
  }
  struct stat info {};
  sweep(damaged || ::lstat((setup_.folder / damagedIndexName).c_str(), &info) == 0);
}

void ShelfStore::sweep(bool keepContents) {
  std::set<std::string> keep{indexName, damagedIndexName};
  for (const auto& item : list_) {
    if (item.kind == ShelfItem::Kind::image) keep.insert(item.id + ".thumb.jpg");
    if (auto content = contentPath(item)) keep.insert(content->filename().string());
  }
  std::vector<std::filesystem::path> strays;
  std::error_code error;
  for (std::filesystem::directory_iterator it(setup_.folder, error), end; !error && it != end; it.increment(error)) {
    const auto name = it->path().filename().string();
    if (keep.contains(name)) continue;
    if (keepContents && !name.ends_with(".part") && !isTemporaryName(name)) continue;
    strays.push_back(it->path());
  }
  for (const auto& stray : strays) std::filesystem::remove_all(stray, error);
}

bool ShelfStore::saveIndex() {
  std::erase_if(savedPaths_, [&](const auto& entry) { return find(entry.first) == nullptr; });
  // Connection links live in memory only; most of the time there is none
  // and the list is written as it stands.
  const auto inMemory = [&](const ShelfItem& item) { return item.connection || memory_.contains(item.id); };
  std::optional<std::string> text;
  if (std::none_of(list_.begin(), list_.end(), inMemory)) {
    text = ShelfIndex::encode(list_, savedPaths_);
  } else {
    std::vector<ShelfItem> stored;
    std::copy_if(list_.begin(), list_.end(), std::back_inserter(stored),
                 [&](const ShelfItem& item) { return !inMemory(item); });
    text = ShelfIndex::encode(stored, savedPaths_);
  }
  if (!text) {
    Log::info(std::string("shelf: could not write ") + indexName + ": an item cannot be encoded");
    return false;
  }
  return write(*text, setup_.folder / indexName);
}

void ShelfStore::commit(const std::vector<ShelfItem>& removed) {
  // Contents go only once no index on disk lists them: a crash in between
  // leaves strays for the next start, never an item without its content.
  const bool written = saveIndex();
  for (const auto& item : removed) deleteContents(item, written);
}

void ShelfStore::deleteContents(const ShelfItem& item, bool files) {
  if (memory_.erase(item.id) > 0) return;
  if (!files) return;
  std::error_code ignored;
  if (auto content = contentPath(item)) std::filesystem::remove(*content, ignored);
  if (item.kind == ShelfItem::Kind::file) {
    savedPaths_.erase(item.id);
    if (!setup_.temporary.empty()) std::filesystem::remove_all(setup_.temporary / dragFolderName / item.id, ignored);
  } else if (item.kind == ShelfItem::Kind::image) {
    std::filesystem::remove(setup_.folder / (item.id + ".thumb.jpg"), ignored);
  }
}

std::optional<std::filesystem::path> ShelfStore::imagePath(const std::string& id, ClipImageFormat& format) const {
  if (auto png = setup_.folder / (id + ".png"); present(png)) {
    format = ClipImageFormat::png;
    return png;
  }
  if (auto jpeg = setup_.folder / (id + ".jpg"); present(jpeg)) {
    format = ClipImageFormat::jpeg;
    return jpeg;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> ShelfStore::contentPath(const ShelfItem& item) const {
  switch (item.kind) {
    case ShelfItem::Kind::text:
      return setup_.folder / (item.id + ".txt");
    case ShelfItem::Kind::image: {
      ClipImageFormat format{};
      return imagePath(item.id, format);
    }
    case ShelfItem::Kind::file:
      if (auto content = setup_.folder / (item.id + ".file"); present(content)) return content;
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> ShelfStore::text(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto* item = find(id);
  if (!item || item->kind != ShelfItem::Kind::text) return std::nullopt;
  if (const auto held = memory_.find(id); held != memory_.end()) return held->second;
  std::string text;
  if (readFile(setup_.folder / (id + ".txt"), text) != 0 || !tavrin::text::isValidUTF8(text)) return std::nullopt;
  return text;
}

std::optional<tavrin::ClipPicture> ShelfStore::image(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto* item = find(id);
  if (!item || item->kind != ShelfItem::Kind::image) return std::nullopt;
  tavrin::ClipPicture picture;
  const auto path = imagePath(id, picture.format);
  std::string bytes;
  if (!path || readFile(*path, bytes) != 0) return std::nullopt;
  picture.data.assign(bytes.begin(), bytes.end());
  return picture;
}

std::optional<tavrin::Bytes> ShelfStore::thumbnail(const std::string& id) {
  const auto thumbPath = setup_.folder / (id + ".thumb.jpg");
  tavrin::ClipPicture picture;
  {
    std::lock_guard lock(mutex_);
    const auto* item = find(id);
    if (!item || item->kind != ShelfItem::Kind::image) return std::nullopt;
    std::string cached;
    if (readFile(thumbPath, cached) == 0 && !cached.empty()) return tavrin::Bytes(cached.begin(), cached.end());
    const auto path = imagePath(id, picture.format);
    std::string bytes;
    if (!path || readFile(*path, bytes) != 0) return std::nullopt;
    picture.data.assign(bytes.begin(), bytes.end());
  }
  if (!setup_.codec) return std::nullopt;
  auto thumb = makeThumbnail(*setup_.codec, picture.data);
  if (!thumb) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Not for a picture removed meanwhile: its thumbnail would be a stray.
  if (find(id)) write(std::string_view(reinterpret_cast<const char*>(thumb->data()), thumb->size()), thumbPath);
  return thumb;
}

std::optional<std::filesystem::path> ShelfStore::file(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto* item = find(id);
  if (!item || item->kind != ShelfItem::Kind::file) return std::nullopt;
  return contentPath(*item);
}

bool ShelfStore::write(std::string_view bytes, const std::filesystem::path& target) {
  const auto error = platform::writeFileAtomically(target, bytes, 0600);
  if (error.empty()) return true;
  Log::info("shelf: could not write " + target.filename().string() + ": " + error);
  return false;
}

}  // namespace qel
