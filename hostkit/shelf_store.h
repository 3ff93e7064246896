#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip_image.h"
#include "core/clock.h"
#include "core/queue.h"
#include "core/shelf_item.h"

namespace qel {

// The host's shelf: the texts, pictures and files a user wants back, newest
// first, each item's content a file in one private folder listed by
// "index.json". It keeps the limits on number, age and picture bytes, pins,
// items that expire at a fixed time, and observers that hear every change.
//
// One instance per folder, made with std::make_shared and used from any
// thread: one lock guards the list and the folder. Observers are called after
// the lock is released, on the thread that made the change, in the order they
// were added, and may call back into the store.
//
// The index is rewritten after every change before any content file is
// deleted, so a process killed at any moment leaves an index whose items all
// have their content; strays are swept at the next start. An index that
// cannot be read as a whole is set aside as "index.json.bad" and, while it
// lies there, no content file is swept.
class ShelfStore : public std::enable_shared_from_this<ShelfStore> {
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

  struct Setup {
    std::filesystem::path folder;
    // Where saves go when no other folder is chosen.
    std::filesystem::path downloads;
    // The per-user temporary folder that holds drag-out copies; empty when
    // there is none that is safe to use.
    std::filesystem::path temporary;
    Limits limits;
    tavrin::ClockPtr clock;
    tavrin::QueuePtr imageQueue;   // imageQueueLabel
    tavrin::QueuePtr expiryQueue;  // expiryQueueLabel
    tavrin::QueuePtr pruneQueue;   // pruneQueueLabel
  };

  static constexpr const char* imageQueueLabel = "tavrin.shelf.image";
  static constexpr const char* expiryQueueLabel = "tavrin.shelf.expiry";
  static constexpr const char* pruneQueueLabel = "tavrin.shelf.prune";
  // The sender kind of items copied or added on this machine.
  static constexpr const char* thisMacKind = "mac";
  // How long a shared connection link stays, in seconds.
  static constexpr double connectionLifetime = 120;
  // The period of the timed prune, in seconds.
  static constexpr double pruneInterval = 600;
  static constexpr const char* indexName = "index.json";
  static constexpr const char* damagedIndexName = "index.json.bad";
  // The folder below `temporary` that holds one folder of drag-out copies per item.
  static constexpr const char* dragFolderName = "Tavrin Veru drag";

  // Prepares the folder (0700, and its parent "Tavrin Veru" too), loads the
  // index, sweeps the folder and prunes, writing the index only when the
  // prune removed something. Never fails: what goes wrong is logged.
  explicit ShelfStore(Setup setup);
  ~ShelfStore();
  ShelfStore(const ShelfStore&) = delete;
  ShelfStore& operator=(const ShelfStore&) = delete;

  const std::filesystem::path& folder() const { return setup_.folder; }
  const std::filesystem::path& downloads() const { return setup_.downloads; }
  const std::filesystem::path& temporary() const { return setup_.temporary; }
  const Limits& limits() const { return setup_.limits; }

  // There is no removal: observers hold their owners weakly.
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
  // Prunes at once; true when something went.
  bool pruneNow();
  // Prunes on the prune queue every `seconds` (a positive finite number
  // whose hundredfold fits 64 bits; another is refused with a log line),
  // replacing a running timer. The timer holds the store weakly, and
  // destroying the store stops it.
  void startPruning(double seconds);
  void stopPruning();

  // Replaces `target` atomically with `bytes`, mode 0600. Logs "shelf: could
  // not write <name>: <reason>" and returns false when that fails.
  static bool write(std::string_view bytes, const std::filesystem::path& target);
  // The items with a connection, then the others, each in their order.
  static std::vector<tavrin::ShelfItem> connectionsFirst(std::vector<tavrin::ShelfItem> items);
  // The text form of a UUID: 8-4-4-4-12 ASCII hex digits in either case.
  static bool isUUID(std::string_view text);

 private:
  // All below run with mutex_ held.
  void prepareFolder();
  void load();
  void sweep(bool keepContents);
  std::vector<tavrin::ShelfItem> prune();
  bool saveIndex();
  // Writes the index, then deletes the files of `removed` (only once the
  // index that no longer lists them is written).
  void commit(const std::vector<tavrin::ShelfItem>& removed);
  void deleteContents(const tavrin::ShelfItem& item, bool files);
  std::optional<std::filesystem::path> contentPath(const tavrin::ShelfItem& item) const;
  std::optional<std::filesystem::path> imagePath(const std::string& id, tavrin::ClipImageFormat& format) const;
  const tavrin::ShelfItem* find(const std::string& id) const;
  tavrin::ShelfItem* find(const std::string& id);

  // Prunes and, when something went, commits; true when something went.
  bool pruneAndCommit();
  void notify();

  const Setup setup_;
  mutable std::mutex mutex_;
  std::vector<tavrin::ShelfItem> list_;
  std::map<std::string, std::string> savedPaths_;
  // Texts of connection-link items, which live in memory only.
  std::map<std::string, std::string> memory_;
  std::vector<std::function<void()>> observers_;
  tavrin::TaskHandle pruneTimer_;
};

}  // namespace qel
