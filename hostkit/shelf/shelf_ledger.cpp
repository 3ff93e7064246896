#include "hostkit/shelf/shelf_ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "hostkit/shelf/shelf_index.h"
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

ShelfLedger::ShelfLedger(std::filesystem::path folder, std::filesystem::path dragFolder, Limits limits,
                         tavrin::ClockPtr clock)
    : folder_(std::move(folder)), dragFolder_(std::move(dragFolder)), limits_(limits), clock_(std::move(clock)) {
  std::lock_guard lock(mutex_);
  prepareFolder();
  load();
  // Nobody listens yet: nothing to notify.
  if (auto removed = prune(); !removed.empty()) commit(removed);
}

void ShelfLedger::addObserver(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

void ShelfLedger::notify() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (const auto& observer : observers) {
    if (observer) observer();
  }
}

const ShelfItem* ShelfLedger::find(const std::string& id) const {
  const auto found = std::find_if(list_.begin(), list_.end(), [&](const ShelfItem& item) { return item.id == id; });
  return found == list_.end() ? nullptr : &*found;
}

ShelfItem* ShelfLedger::find(const std::string& id) { return const_cast<ShelfItem*>(std::as_const(*this).find(id)); }

std::vector<ShelfItem> ShelfLedger::items() {
  bool changed = false;
  std::vector<ShelfItem> copy;
  {
    std::lock_guard lock(mutex_);
    changed = pruneAndCommit();
    copy = connectionsFirst(list_);
  }
  if (changed) notify();
  return copy;
}

std::optional<ShelfItem> ShelfLedger::item(const std::string& id) const {
  std::lock_guard lock(mutex_);
  if (const auto* found = find(id)) return *found;
  return std::nullopt;
}

size_t ShelfLedger::count(std::optional<bool> pinned, const std::optional<std::string>& fromKind) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(list_.begin(), list_.end(), [&](const ShelfItem& item) {
    return (!pinned || item.pinned == *pinned) && (!fromKind || item.fromKind == *fromKind);
  }));
}

bool ShelfLedger::remove(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(list_.begin(), list_.end(), [&](const ShelfItem& item) { return item.id == id; });
    if (found == list_.end()) return false;
    std::vector<ShelfItem> removed{std::move(*found)};
    list_.erase(found);
    commit(removed);
  }
  notify();
  return true;
}

bool ShelfLedger::pin(const std::string& id, bool pinned) {
  {
    std::lock_guard lock(mutex_);
    auto* item = find(id);
    if (!item) return false;
    // An item that expires keeps its time; it cannot be pinned.
    if (item->expires) return !pinned;
    if (item->pinned == pinned) return true;
    const auto pinnedNow = std::count_if(list_.begin(), list_.end(), [](const ShelfItem& i) { return i.pinned; });
    if (pinned && static_cast<int64_t>(pinnedNow) >= limits_.maxPinned) return false;
    item->pinned = pinned;
    // An item just unpinned may be over the limits and go at once.
    commit(prune());
  }
  notify();
  return true;
}

size_t ShelfLedger::clearUnpinned(const std::optional<std::string>& fromKind) {
  std::vector<ShelfItem> removed;
  {
    std::lock_guard lock(mutex_);
    std::vector<ShelfItem> kept;
    for (auto& item : list_) {
      const bool goes = !item.pinned && (!fromKind || item.fromKind == *fromKind);
      (goes ? removed : kept).push_back(std::move(item));
    }
    list_ = std::move(kept);
    if (!removed.empty()) commit(removed);
  }
  if (removed.empty()) return 0;
  Log::info("shelf: cleared " + std::to_string(removed.size()) + " unpinned" + (fromKind ? " from " + *fromKind : ""));
  notify();
  return removed.size();
}

std::vector<ShelfItem> ShelfLedger::prune() {
  const double now = clock_->now();
  const auto& limits = limits_;
  int64_t kept = 0;
  int64_t pictureBytes = 0;
  bool overflow = false;
  std::vector<ShelfItem> stay;
  std::vector<ShelfItem> removed;
  for (auto& item : list_) {
    bool goes = false;
    if (item.expires) {
      // An expiry time overrides age, pin and every limit.
      goes = !(now < *item.expires);
    } else if (!item.pinned) {
      const double age = now - item.at;
      // An age of exactly maxAge stays; one that is not a number goes.
      goes = !(age <= limits.maxAge) || kept >= limits.maxItems;
      if (!goes && item.kind == ShelfItem::Kind::image) {
        // After the first picture that does not fit, every older one goes too.
        const int64_t bytes = std::max<int64_t>(item.bytes, 0);
        if (overflow || bytes > limits.maxImageBytes - pictureBytes) {
          goes = true;
          overflow = true;
        } else {
          pictureBytes += bytes;
        }
      }
      if (!goes) ++kept;
    }
    (goes ? removed : stay).push_back(std::move(item));
  }
  list_ = std::move(stay);
  return removed;
}

bool ShelfLedger::pruneAndCommit() {
  auto removed = prune();
  if (removed.empty()) return false;
  commit(removed);
  return true;
}

bool ShelfLedger::pruneNow() {
  bool changed = false;
  bool takenBack = false;
  {
    std::lock_guard lock(mutex_);
    // An index that could not be read is tried again with each timed prune.
    if (indexHeld_) {
      const size_t before = list_.size();
      takeBackIndex();
      takenBack = list_.size() != before;
    }
    changed = pruneAndCommit();
  }
  if (changed) Log::info("shelf: items past their age dropped");
  if (changed || takenBack) notify();
  return changed;
}

bool ShelfLedger::keepsNewItems() {
  bool keeps = false;
  bool takenBack = false;
  {
    std::lock_guard lock(mutex_);
    const bool held = indexHeld_;
    keeps = takeBackIndex();
    takenBack = held && keeps;
  }
  if (takenBack) notify();
  return keeps;
}

std::vector<ShelfItem> ShelfLedger::connectionsFirst(std::vector<ShelfItem> items) {
  std::stable_partition(items.begin(), items.end(), [](const ShelfItem& item) { return item.connection.has_value(); });
  return items;
}

bool ShelfLedger::isUUID(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

void ShelfLedger::prepareFolder() {
  if (const auto error = files_.prepare(); !error.empty()) Log::info("shelf: folder not ready: " + error);
}

void ShelfLedger::load() {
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

bool ShelfLedger::keepUnread(std::vector<tavrin::wire::Json> records, std::set<std::string>& named) {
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

size_t ShelfLedger::takeItems(ShelfIndex& index) {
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

bool ShelfLedger::takeBackIndex() {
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

void ShelfLedger::sweep(const std::set<std::string>& namedIDs, bool contentsToo) {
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

bool ShelfLedger::saveIndex() {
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
  return write(*text, folder_ / ShelfFolder::indexName);
}

void ShelfLedger::commit(const std::vector<ShelfItem>& removed) {
  // Contents go only once no index on disk lists them: a crash in between
  // leaves strays for the next start, never an item without its content.
  const bool written = saveIndex();
  for (const auto& item : removed) deleteContents(item, written);
}

void ShelfLedger::deleteContents(const ShelfItem& item, bool files) {
  if (memory_.erase(item.id) > 0) return;
  if (!files) return;
  std::error_code ignored;
  if (auto content = contentPath(item)) std::filesystem::remove(*content, ignored);
  if (item.kind == ShelfItem::Kind::file) {
    savedPaths_.erase(item.id);
    if (!dragFolder_.empty()) std::filesystem::remove_all(dragFolder_ / item.id, ignored);
  } else if (item.kind == ShelfItem::Kind::image) {
    std::filesystem::remove(thumbnailPath(item.id), ignored);
  }
}

std::optional<std::filesystem::path> ShelfLedger::imagePath(const std::string& id, ClipImageFormat& format) const {
  if (auto png = folder_ / (id + ".png"); present(png)) {
    format = ClipImageFormat::png;
    return png;
  }
  if (auto jpeg = folder_ / (id + ".jpg"); present(jpeg)) {
    format = ClipImageFormat::jpeg;
    return jpeg;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> ShelfLedger::contentPath(const ShelfItem& item) const {
  switch (item.kind) {
    case ShelfItem::Kind::text:
      return folder_ / (item.id + ".txt");
    case ShelfItem::Kind::image: {
      ClipImageFormat format{};
      return imagePath(item.id, format);
    }
    case ShelfItem::Kind::file:
      if (auto content = folder_ / (item.id + ".file"); present(content)) return content;
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> ShelfLedger::text(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto* item = find(id);
  if (!item || item->kind != ShelfItem::Kind::text) return std::nullopt;
  if (const auto held = memory_.find(id); held != memory_.end()) return held->second;
  std::string text;
  // Far past any text the shelf takes: a file swapped in for it costs no
  // more than that.
  if (ShelfFolder::readFile(folder_ / (id + ".txt"), text, ShelfFolder::maxRecordBytes) != 0 ||
      !tavrin::text::isValidUTF8(text))
    return std::nullopt;
  return text;
}

std::optional<tavrin::ClipPicture> ShelfLedger::image(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto* item = find(id);
  if (!item || item->kind != ShelfItem::Kind::image) return std::nullopt;
  tavrin::ClipPicture picture;
  const auto path = imagePath(id, picture.format);
  std::string bytes;
  if (!path || ShelfFolder::readFile(*path, bytes, static_cast<size_t>(ShelfItem::maxImageBytes)) != 0)
    return std::nullopt;
  picture.data.assign(bytes.begin(), bytes.end());
  return picture;
}

std::optional<std::filesystem::path> ShelfLedger::file(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto* item = find(id);
  if (!item || item->kind != ShelfItem::Kind::file) return std::nullopt;
  return contentPath(*item);
}

std::optional<std::filesystem::path> ShelfLedger::savedPath(const std::string& id) const {
  if (const auto entry = savedPaths_.find(id); entry != savedPaths_.end()) return entry->second;
  return std::nullopt;
}

bool ShelfLedger::markSaved(const std::string& id, const std::string& path) {
  auto* item = find(id);
  if (!item) return false;
  item->saved = true;
  savedPaths_[id] = path;
  saveIndex();
  return true;
}

ShelfItem ShelfLedger::bumpAt(size_t index, bool secret) {
  ShelfItem item = std::move(list_[index]);
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
  const double now = clock_->now();
  // The later of the two; a time that is no number becomes now.
  if (!(item.at > now)) item.at = now;
  const bool madeSecret = secret && item.secret != true;
  if (madeSecret) {
    item.secret = true;
    item.preview.clear();
  }
  list_.insert(list_.begin(), item);
  // Only the time changed: written with the next change, or a second on.
  const double uptime = clock_->uptime();
  if (index != 0 || madeSecret || !(uptime - topBumpWritten_ < 1)) {
    if (index == 0) topBumpWritten_ = uptime;
    saveIndex();
  }
  return item;
}

std::optional<ShelfItem> ShelfLedger::bump(const std::string& print, bool secret) {
  for (size_t i = 0; i < list_.size(); ++i) {
    // Files are matched by their bytes, never by print alone.
    if (list_[i].print == print && list_[i].kind != ShelfItem::Kind::file) return bumpAt(i, secret);
  }
  return std::nullopt;
}

void ShelfLedger::insert(const ShelfItem& item) {
  list_.insert(list_.begin(), item);
  commit(prune());
}

void ShelfLedger::hold(const ShelfItem& item, const std::string& text, size_t maxHeld) {
  std::vector<ShelfItem> replaced;
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    if (it->print == item.print) {
      replaced.push_back(std::move(*it));
      list_.erase(it);
      break;
    }
  }
  // Links now come from outside too: the oldest beyond the bound go at
  // once instead of at their expiry, so a flood holds little memory.
  size_t held = 0;
  for (auto it = list_.begin(); it != list_.end();) {
    if (it->expires && ++held >= maxHeld) {
      replaced.push_back(std::move(*it));
      it = list_.erase(it);
    } else {
      ++it;
    }
  }
  memory_[item.id] = text;
  list_.insert(list_.begin(), item);
  commit(replaced);
}

bool ShelfLedger::write(std::string_view bytes, const std::filesystem::path& target) {
  const auto error = platform::writeFileAtomically(target, bytes, 0600);
  if (error.empty()) return true;
  Log::info("shelf: could not write " + target.filename().string() + ": " + error);
  return false;
}

}  // namespace qel
