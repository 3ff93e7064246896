#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip_image.h"
#include "core/clock.h"
#include "core/shelf_item.h"
#include "core/wire_coding.h"
#include "hostkit/shelf/shelf_folder.h"

namespace qel {

struct ShelfIndex;

// The shelf's items as they are kept: the list in memory (newest first), the
// texts of connection links (in memory only), the paths of saved copies, and
// the folder whose "index.json" records them beside each item's content. It
// keeps the limits on number, age and picture bytes, and tells observers of
// every change.
//
// The ledger holds the shelf's one lock (lock()). It guards the list, the
// texts held in memory, the saved paths, the index state and the folder's
// files, the observer list, and the settings the store's other parts keep
// (each part says which of its fields it guards). Calls marked "with the lock
// held" expect it; the others take it themselves and must not be called with
// it held. Observers are called after the lock is released, on the thread
// that made the change, in the order they were added, and may call back in.
//
// The index is rewritten after every change before any content file is
// deleted, so a process killed at any moment leaves an index whose items all
// have their content; strays are swept at the next start (ShelfFolder says
// which names are the shelf's to sweep). Index records this version cannot
// read are kept beside the index with their contents. An index that is
// damaged as a whole is set aside under a name with the time and, while a
// set-aside copy lies there, no content file is swept; one that cannot be
// read (access, I/O) is neither set aside nor written over until it reads,
// and no new item is kept meanwhile: one kept then could be listed nowhere
// the next start looks, and would be swept there as a stray.
class ShelfLedger {
 public:
  struct Limits {
    // Most unpinned items without an expiry time that are kept.
    int64_t maxItems = tavrin::ShelfItem::maxItems;
    // Age in seconds after which such an item goes.
    double maxAge = tavrin::ShelfItem::maxAge;
    // Most bytes of such pictures kept in all.
    int64_t maxImageBytes = tavrin::ShelfItem::maxImageBytes;
    // Most pinned items; pinning beyond it is refused.
    int64_t maxPinned = tavrin::ShelfItem::maxPinned;
  };

  // Prepares the folder (0700, and its parent "Tavrin Veru" too, unless the
  // folder is a link), loads the index, sweeps the folder and prunes,
  // writing the index only when the prune removed something. Never fails:
  // what goes wrong is logged. `dragFolder` holds one folder of drag-out
  // copies per file item, deleted with the item (empty: none).
  ShelfLedger(std::filesystem::path folder, std::filesystem::path dragFolder, Limits limits, tavrin::ClockPtr clock);
  ShelfLedger(const ShelfLedger&) = delete;
  ShelfLedger& operator=(const ShelfLedger&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  const Limits& limits() const { return limits_; }
  const tavrin::ClockPtr& clock() const { return clock_; }

  // Taking the lock themselves.

  void addObserver(std::function<void()> observer);
  // Prunes first (writing the index and notifying when something went),
  // then the list: connection-link items first, then the others, each group
  // newest first.
  std::vector<tavrin::ShelfItem> items();
  std::optional<tavrin::ShelfItem> item(const std::string& id) const;
  // A text item's text: held in memory for a connection link, else its file
  // as UTF-8; nothing for another kind, a missing file or ill-formed UTF-8.
  std::optional<std::string> text(const std::string& id) const;
  // A picture item's bytes: PNG when its ".png" exists, else JPEG.
  std::optional<tavrin::ClipPicture> image(const std::string& id) const;
  // Where a file item's content lies, when it is there.
  std::optional<std::filesystem::path> file(const std::string& id) const;
  // Items that match both (nothing matches everything), connection links too.
  size_t count(std::optional<bool> pinned = std::nullopt,
               const std::optional<std::string>& fromKind = std::nullopt) const;
  // Removes the item and its files; false when no item has the id.
  bool remove(const std::string& id);
  // True when the item ends in the asked state; false for an unknown id, an
  // item that expires (which cannot be pinned), or pinning beyond maxPinned.
  // Notifies only when the pin changed.
  bool pin(const std::string& id, bool pinned);
  // Removes every unpinned item (only those of `fromKind` when given);
  // returns how many went.
  size_t clearUnpinned(const std::optional<std::string>& fromKind = std::nullopt);
  // Takes back an index that could not be read before, then prunes; true
  // when something went.
  bool pruneNow();
  // Whether a new item can be kept now: not while the index cannot be read
  // (tried again first). Callers keeping one check again with the lock held.
  bool keepsNewItems();

  // Replaces `target` atomically with `bytes`, mode 0600. Logs "shelf: could
  // not write <name>: <reason>" and returns false when that fails.
  static bool write(std::string_view bytes, const std::filesystem::path& target);
  // The items with a connection, then the others, each in their order.
  static std::vector<tavrin::ShelfItem> connectionsFirst(std::vector<tavrin::ShelfItem> items);
  // The text form of a UUID: 8-4-4-4-12 ASCII hex digits in either case.
  static bool isUUID(std::string_view text);

 private:
  // The shelf's other parts keep their items here, under the one lock; a
  // caller holding the ledger sees only what is above.
  friend class ShelfIntake;
  friend class ShelfSaving;
  friend class ShelfExport;
  friend class ShelfStore;

  [[nodiscard]] std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }
  void notify();

  // With the lock held.

  const std::vector<tavrin::ShelfItem>& list() const { return list_; }
  const tavrin::ShelfItem* find(const std::string& id) const;
  tavrin::ShelfItem* find(const std::string& id);
  std::optional<std::filesystem::path> contentPath(const tavrin::ShelfItem& item) const;
  std::optional<std::filesystem::path> imagePath(const std::string& id, tavrin::ClipImageFormat& format) const;
  std::filesystem::path thumbnailPath(const std::string& id) const { return folder_ / (id + ".thumb.jpg"); }
  // Where the file item's saved copy was put, if it was.
  std::optional<std::filesystem::path> savedPath(const std::string& id) const;
  // Marks the item saved at `path` and writes the index; false when no item
  // has the id.
  bool markSaved(const std::string& id, const std::string& path);
  // Moves the item at `index` to the top with `at` now; `secret` makes it
  // secret. Writes the index, but for the item already on top that stays as
  // secret as it was at most once a second (the same text sent without end
  // only refreshes its time); no notification.
  tavrin::ShelfItem bumpAt(size_t index, bool secret);
  // Bumps the first text or picture item with `print`.
  std::optional<tavrin::ShelfItem> bump(const std::string& print, bool secret);
  // Puts `item` at the top and prunes.
  void insert(const tavrin::ShelfItem& item);
  // Whether a new item can be kept: the index can be read (tried again).
  // Items it gives back are notified with the caller's change.
  bool indexWritable() { return takeBackIndex(); }
  // Puts a connection-link item at the top with its text in memory,
  // replacing an equal item; beyond `maxHeld` links the oldest go at once.
  void hold(const tavrin::ShelfItem& item, const std::string& text, size_t maxHeld);

  // All below run with mutex_ held.
  void prepareFolder();
  void load();
  // Keeps index records that did not decode beside the index and adds the
  // ids of every record kept there to `named`; false when they could not be
  // kept (they then wait in unreadPending_).
  bool keepUnread(std::vector<tavrin::wire::Json> records, std::set<std::string>& named);
  // Adds the items of `index` that can be used and are not on the list yet,
  // newest first, and its saved paths; how many were added.
  size_t takeItems(ShelfIndex& index);
  // While the index could not be read, tries again and takes its items
  // back; false while it still cannot be read (and must not be written).
  bool takeBackIndex();
  // Deletes what the shelf made that no item lists and no unread record
  // names by its id; contents only with `contentsToo`.
  void sweep(const std::set<std::string>& namedIDs, bool contentsToo);
  std::vector<tavrin::ShelfItem> prune();
  // Prunes and, when something went, commits; true when something went.
  bool pruneAndCommit();
  bool saveIndex();
  // Writes the index, then deletes the files of `removed` (only once the
  // index that no longer lists them is written).
  void commit(const std::vector<tavrin::ShelfItem>& removed);
  void deleteContents(const tavrin::ShelfItem& item, bool files);

  const std::filesystem::path folder_;
  const std::filesystem::path dragFolder_;
  const Limits limits_;
  const tavrin::ClockPtr clock_;
  const ShelfFolder files_{folder_, clock_};
  mutable std::mutex mutex_;
  // The index could not be read at the start: it is not written until it can.
  bool indexHeld_ = false;
  // Unread index records not yet kept beside the index.
  std::vector<tavrin::wire::Json> unreadPending_;
  // When a bump of the item on top last wrote the index (uptime).
  double topBumpWritten_ = -1e300;
  std::vector<tavrin::ShelfItem> list_;
  std::map<std::string, std::string> savedPaths_;
  // Texts of connection-link items, which live in memory only.
  std::map<std::string, std::string> memory_;
  std::vector<std::function<void()>> observers_;
};

}  // namespace qel
