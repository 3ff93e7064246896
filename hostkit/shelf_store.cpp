#include "hostkit/shelf_store.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/log.h"

namespace qel {

using tavrin::Log;
using tavrin::ShelfItem;

ShelfStore::ShelfStore(Setup setup) : setup_(std::move(setup)) {
  std::lock_guard lock(mutex_);
  prepareFolder();
  load();
  // Nobody listens yet: nothing to notify.
  if (auto removed = prune(); !removed.empty()) commit(removed);
}

ShelfStore::~ShelfStore() { pruneTimer_.cancel(); }

void ShelfStore::addObserver(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

void ShelfStore::notify() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (const auto& observer : observers) {
    if (observer) observer();
  }
}

const ShelfItem* ShelfStore::find(const std::string& id) const {
  const auto found = std::find_if(list_.begin(), list_.end(), [&](const ShelfItem& item) { return item.id == id; });
  return found == list_.end() ? nullptr : &*found;
}

ShelfItem* ShelfStore::find(const std::string& id) { return const_cast<ShelfItem*>(std::as_const(*this).find(id)); }

std::vector<ShelfItem> ShelfStore::items() {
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

std::optional<ShelfItem> ShelfStore::item(const std::string& id) const {
  std::lock_guard lock(mutex_);
  if (const auto* found = find(id)) return *found;
  return std::nullopt;
}

size_t ShelfStore::count(std::optional<bool> pinned, const std::optional<std::string>& fromKind) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(list_.begin(), list_.end(), [&](const ShelfItem& item) {
    return (!pinned || item.pinned == *pinned) && (!fromKind || item.fromKind == *fromKind);
  }));
}

bool ShelfStore::remove(const std::string& id) {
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

bool ShelfStore::pin(const std::string& id, bool pinned) {
  {
    std::lock_guard lock(mutex_);
    auto* item = find(id);
    if (!item) return false;
    // An item that expires keeps its time; it cannot be pinned.
    if (item->expires) return !pinned;
    if (item->pinned == pinned) return true;
    const auto pinnedNow = std::count_if(list_.begin(), list_.end(), [](const ShelfItem& i) { return i.pinned; });
    if (pinned && static_cast<int64_t>(pinnedNow) >= setup_.limits.maxPinned) return false;
    item->pinned = pinned;
    // An item just unpinned may be over the limits and go at once.
    commit(prune());
  }
  notify();
  return true;
}

size_t ShelfStore::clearUnpinned(const std::optional<std::string>& fromKind) {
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

std::vector<ShelfItem> ShelfStore::prune() {
  const double now = setup_.clock->now();
  const auto& limits = setup_.limits;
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

bool ShelfStore::pruneAndCommit() {
  auto removed = prune();
  if (removed.empty()) return false;
  commit(removed);
  return true;
}

bool ShelfStore::pruneNow() {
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

void ShelfStore::startPruning(double seconds) {
  // The timer's slack is a hundredth of the interval in whole units, which
  // must fit; a zero or negative interval would never let the queue rest.
  if (!std::isfinite(seconds) || seconds <= 0 ||
      seconds * 100 >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    Log::info("shelf: pruning interval not usable: " + std::to_string(seconds));
    return;
  }
  std::weak_ptr<ShelfStore> weak = weak_from_this();
  auto timer = setup_.pruneQueue->every(seconds, [weak] {
    if (auto store = weak.lock()) store->pruneNow();
  });
  tavrin::TaskHandle old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(pruneTimer_, timer);
  }
  old.cancel();
}

void ShelfStore::stopPruning() {
  tavrin::TaskHandle old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(pruneTimer_, {});
  }
  old.cancel();
}

std::vector<ShelfItem> ShelfStore::connectionsFirst(std::vector<ShelfItem> items) {
  std::stable_partition(items.begin(), items.end(), [](const ShelfItem& item) { return item.connection.has_value(); });
  return items;
}

bool ShelfStore::isUUID(std::string_view text) {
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

}  // namespace qel
