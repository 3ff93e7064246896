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
#include "hostkit/shelf_folder.h"
#include "hostkit/shelf_index.h"
#include "hostkit/shelf_store.h"
#include "platform/atomic_file.h"

namespace qel {

using tavrin::ClipImageFormat;
using tavrin::Log;
using tavrin::ShelfItem;

namespace {

bool present(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

void ShelfStore::prepareFolder() {
  if (const auto error = files_.prepare(); !error.empty()) Log::info("shelf: folder not ready: " + error);
}

void ShelfStore::load() {
  const auto read = files_.read(ShelfFolder::indexName);
  std::optional<ShelfIndex> index;
  // Whose the contents in the folder are cannot be told: none is swept.
  bool blind = false;
  switch (read.state) {
    case ShelfFolder::Reading::missing:
      break;
    case ShelfFolder::Reading::unavailable:
      // Not damage: the file may be whole, and comes back once it reads.
      indexHeld_ = true;
      blind = true;
      Log::info(std::string("shelf: index cannot be read (") + std::strerror(read.error) +
                "); starting empty, and the index is left as it is until it can be read");
      break;
    case ShelfFolder::Reading::read:
      index = ShelfIndex::decode(read.bytes);
      if (index) break;
      [[fallthrough]];
    case ShelfFolder::Reading::damaged:
      blind = true;
      Log::info("shelf: index unreadable, starting empty");
      // Kept for whoever looks into it; the contents it listed stay too.
      files_.setAside(ShelfFolder::indexName);
      break;
  }
  std::set<std::string> named;
  if (!keepUnread(index ? index->unread : std::vector<tavrin::wire::Json>{}, named)) blind = true;
  if (index) takeItems(*index);
  sweep(named, !blind && !files_.hasSetAsideCopies());
}

bool ShelfStore::keepUnread(std::vector<tavrin::wire::Json> records, std::set<std::string>& named) {
  if (!records.empty())
    Log::info("shelf: index records unreadable, left out: " + std::to_string(records.size()) + "; kept in " +
              ShelfFolder::unreadName + " with their contents");
  for (const auto& record : records) {
    if (auto id = ShelfIndex::recordID(record)) named.insert(std::move(*id));
  }
  const auto held = files_.keepUnread(records);
  if (!held) {
    // The index that still holds them is not written over until they are kept.
    unreadPending_.insert(unreadPending_.end(), std::make_move_iterator(records.begin()),
                          std::make_move_iterator(records.end()));
    return false;
  }
  for (const auto& record : *held) {
    if (auto id = ShelfIndex::recordID(record)) named.insert(std::move(*id));
  }
  return true;
}

size_t ShelfStore::takeItems(ShelfIndex& index) {
  // Items put while the index could not be read stay as they are.
  std::set<std::string> listed;
  for (const auto& item : list_) listed.insert(item.id);
  size_t taken = 0;
  for (auto& item : index.items) {
    if (isUUID(item.id) && !item.connection && contentPath(item) && !listed.contains(item.id)) {
      list_.push_back(std::move(item));
      ++taken;
    }
  }
  std::stable_sort(list_.begin(), list_.end(), [](const ShelfItem& a, const ShelfItem& b) { return a.at > b.at; });
  savedPaths_.merge(index.savedPaths);
  return taken;
}

bool ShelfStore::takeBackIndex() {
  if (!indexHeld_) return true;
  const auto read = files_.read(ShelfFolder::indexName);
  if (read.state == ShelfFolder::Reading::unavailable) return false;
  indexHeld_ = false;
  std::optional<ShelfIndex> index;
  if (read.state == ShelfFolder::Reading::read) index = ShelfIndex::decode(read.bytes);
  if (!index) {
    if (read.state != ShelfFolder::Reading::missing) {
      Log::info("shelf: index unreadable once it could be read");
      files_.setAside(ShelfFolder::indexName);
    }
    return true;
  }
  std::set<std::string> named;
  keepUnread(std::move(index->unread), named);
  const size_t taken = takeItems(*index);
  Log::info("shelf: index can be read again; items taken back: " + std::to_string(taken));
  return true;
}

void ShelfStore::sweep(const std::set<std::string>& namedIDs, bool contentsToo) {
  std::set<std::string> keep;
  for (const auto& item : list_) {
    if (item.kind == ShelfItem::Kind::image) keep.insert(item.id + ".thumb.jpg");
    if (auto content = contentPath(item)) keep.insert(content->filename().string());
  }
  const size_t swept = files_.sweep(
      [&](const std::string& name) {
        if (keep.contains(name)) return true;
        const auto id = ShelfFolder::contentID(name);
        return id && namedIDs.contains(*id);
      },
      contentsToo);
  if (swept > 0) Log::info("shelf: swept files no item lists: " + std::to_string(swept));
}

bool ShelfStore::saveIndex() {
  if (!takeBackIndex()) return false;
  if (!unreadPending_.empty()) {
    if (!files_.keepUnread(unreadPending_)) return false;
    unreadPending_.clear();
  }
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
    Log::info(std::string("shelf: could not write ") + ShelfFolder::indexName + ": an item cannot be encoded");
    return false;
  }
  return write(*text, setup_.folder / ShelfFolder::indexName);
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
  if (ShelfFolder::readFile(setup_.folder / (id + ".txt"), text) != 0 || !tavrin::text::isValidUTF8(text)) return std::nullopt;
  return text;
}

std::optional<tavrin::ClipPicture> ShelfStore::image(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto* item = find(id);
  if (!item || item->kind != ShelfItem::Kind::image) return std::nullopt;
  tavrin::ClipPicture picture;
  const auto path = imagePath(id, picture.format);
  std::string bytes;
  if (!path || ShelfFolder::readFile(*path, bytes) != 0) return std::nullopt;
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
    if (ShelfFolder::readFile(thumbPath, cached) == 0 && !cached.empty()) return tavrin::Bytes(cached.begin(), cached.end());
    const auto path = imagePath(id, picture.format);
    std::string bytes;
    if (!path || ShelfFolder::readFile(*path, bytes) != 0) return std::nullopt;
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
