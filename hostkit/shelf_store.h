#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clip_image.h"
#include "core/clock.h"
#include "core/queue.h"
#include "core/shelf_item.h"
#include "core/wire_coding.h"
#include "hostkit/host_queues.h"
#include "hostkit/shelf_copy.h"
#include "hostkit/shelf_folder.h"
#include "hostkit/shelf_index.h"
#include "hostkit/throttled_line.h"
#include "platform/image_codec.h"

namespace qel {

// The host's shelf: the texts, pictures and files a user wants back, newest
// first, each item's content a file in one private folder listed by
// "index.json". It keeps the limits on number, age and picture bytes, pins,
// items that expire at a fixed time, and observers that hear every change.
//
// Everything enters through the put operations: equal content moves its
// item to the top instead of being stored twice (a file only when its bytes
// are equal, not merely its fingerprint).
//
// One instance per folder, made with std::make_shared and used from any
// thread: one lock guards the list and the folder. Observers are called after
// the lock is released, on the thread that made the change, in the order they
// were added, and may call back into the store.
//
// The index is rewritten after every change before any content file is
// deleted, so a process killed at any moment leaves an index whose items all
// have their content; strays are swept at the next start (ShelfFolder says
// which names are the store's to sweep). Index records this version cannot
// read are kept beside the index with their contents. An index that is
// damaged as a whole is set aside under a name with the time and, while a
// set-aside copy lies there, no content file is swept; one that cannot be
// read (access, I/O) is neither set aside nor written over until it reads.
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
    // Reads pictures and makes their thumbnails; without one every picture
    // is refused.
    std::shared_ptr<platform::ImageCodec> codec;
  };

  static constexpr const char* imageQueueLabel = queue_labels::shelfImage;
  static constexpr const char* expiryQueueLabel = queue_labels::shelfExpiry;
  static constexpr const char* pruneQueueLabel = queue_labels::shelfPrune;
  // The sender kind of items copied or added on this machine.
  static constexpr const char* thisMacKind = "mac";
  // How long a shared connection link stays, in seconds.
  static constexpr double connectionLifetime = 120;
  // Most connection links held at once; a new one beyond drops the oldest.
  static constexpr size_t maxHeldLinks = 16;
  // The period of the timed prune, in seconds.
  static constexpr double pruneInterval = 600;
  // The folder below `temporary` that holds one folder of drag-out copies per item.
  static constexpr const char* dragFolderName = "Tavrin Veru drag";
  // Most UTF-8 bytes of a text or a connection link on the shelf.
  static constexpr size_t maxTextBytes = 48000;
  // JPEG quality of thumbnails.
  static constexpr double thumbQuality = 0.7;
  // Pictures taken from clipboards that may wait for the picture queue at
  // once; more are dropped, so a fast sender cannot pile up memory.
  static constexpr int maxWaitingPictures = 4;

  // Prepares the folder (0700, and its parent "Tavrin Veru" too, unless the
  // folder is a link), loads the index, sweeps the folder and prunes,
  // writing the index only when the prune removed something. Never fails:
  // what goes wrong is logged.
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

  // Adding. Each returns the item that now holds the content (new, or an
  // equal one moved to the top), or nothing when the content was refused or
  // could not be stored. Slow work (pictures, fingerprints, copying files)
  // runs outside the lock, on the caller's thread.

  // A text of 1 to 48,000 UTF-8 bytes; `secret` hides its preview, and an
  // equal text already there becomes secret too (never the reverse). A text
  // that opens a machine (a connection link with a token, or any text with
  // this machine's token in it) is never written down: it becomes a
  // connection-link item, as putConnection makes, so it is neither listed,
  // previewed nor served to another host, and expires.
  std::optional<tavrin::ShelfItem> putText(const std::string& text, const std::string& from,
                                           const std::string& fromKind, bool secret = false);
  // A picture in any format the codec reads, fitted under 10 MiB, stored as
  // PNG or JPEG with a thumbnail.
  std::optional<tavrin::ShelfItem> putImage(std::span<const uint8_t> bytes, const std::string& from,
                                            const std::string& fromKind);
  // The regular file at `source`, shown as `name` (a valid shelf file name),
  // at most ShelfItem::maxFileBytes. `move`: the file is moved in and the
  // source is gone afterwards whatever happens; otherwise it is copied and
  // the source left alone. A file counts as already there only when its
  // bytes equal those of the item's file, not merely its fingerprint.
  std::optional<tavrin::ShelfItem> putFile(const std::filesystem::path& source, const std::string& name,
                                           const std::string& from, const std::string& fromKind, bool move);
  // A text added by hand on this machine; a connection link is always secret.
  // (Like every text, a connection link becomes a connection-link item.)
  std::optional<tavrin::ShelfItem> putByHand(const std::string& text, const std::string& from, bool secret = false);
  // A connection link (trimmed) held in memory for `lifetime` seconds,
  // replacing an equal item without moving it; it is never written to disk.
  // `connection` names the machine it leads to.
  std::optional<tavrin::ShelfItem> putConnection(const std::string& link, const std::string& connection,
                                                 const std::string& from, const std::string& fromKind,
                                                 double lifetime = connectionLifetime);

  // Tells, for a text, whether it carries this machine's token, and then the
  // name of this machine. Called outside the lock on whichever thread puts a
  // text; without one only connection links count as such texts.
  using TokenCheck = std::function<std::optional<std::string>(std::string_view text)>;
  void setTokenCheck(TokenCheck check);

  // A clipboard copy: a text is put at once, a picture on the picture queue.
  void take(ShelfCopy copy, const std::string& from, const std::string& fromKind);
  // A copy made on this machine, kept only while keepsThisMacsCopies() (read
  // again on the picture queue); returns the value that decided.
  bool takeFromThisMac(ShelfCopy copy, const std::string& from);
  // A copy from a device's clipboard.
  void takeFromPhone(ShelfCopy copy, const std::string& from);
  bool keepsThisMacsCopies() const;
  void setKeepsThisMacsCopies(bool keeps);

  // A picture item's JPEG thumbnail: read from disk, or made once and kept
  // beside the picture while the item is still there.
  std::optional<tavrin::Bytes> thumbnail(const std::string& id);
  // A new empty file (a new UUID + ".part", 0600) in the shelf folder for an
  // arriving file; nothing when it cannot be made.
  std::optional<std::filesystem::path> makeIncomingFile() const;
  // Free bytes for ordinary users on the shelf folder's volume.
  std::optional<int64_t> freeBytes() const;
  // Saving: copies that leave the shelf as the user's own files (0644),
  // under free names that are taken without ever replacing a file. Copies
  // run on the caller's thread, outside the lock.

  // The folder chosen in the settings, and the setting to ask where to save
  // each time; both live in memory only.
  std::optional<std::filesystem::path> chosenFolder() const;
  void setChosenFolder(std::optional<std::filesystem::path> folder);
  bool asksEachTime() const;
  void setAsksEachTime(bool asks);
  // Where saves go: the chosen folder while it is a folder this user may
  // write to and the user does not ask each time, else the downloads folder.
  std::filesystem::path saveFolder() const;
  // A file item saved into the save folder under its own name, numbered
  // when taken; the new file, or nothing.
  std::optional<std::filesystem::path> saveToDownloads(const std::string& id);
  // A file item's content copied to `target`. With `replacing` a file there
  // is replaced only once the copy is whole; without it a taken target makes
  // the save fail. Marks the item saved and remembers where.
  std::optional<std::filesystem::path> save(const std::string& id, const std::filesystem::path& target, bool replacing);
  // The file item's saved copy while it exists, else a new one as
  // saveToDownloads makes.
  std::optional<std::filesystem::path> savedFile(const std::string& id);
  // A file with the item's own name for dragging out: the saved copy when
  // it exists, else a copy in `temporary`/dragFolderName/<id> (made once,
  // deleted with the item).
  std::optional<std::filesystem::path> namedFile(const std::string& id);
  // A picture item copied into the save folder under a dated name.
  std::optional<std::filesystem::path> saveImage(const std::string& id);
  // `folder`/`name` when nothing is there, else the first free numbered
  // variant ("name 2.ext", "name 3.ext" ...), its base shortened at a
  // character boundary where the number would push it past 255 bytes. Free
  // when looked at: whoever makes the file must still refuse a taken name.
  static std::filesystem::path unusedURL(const std::filesystem::path& folder, const std::string& name);
  // Moves the file at `source` into `folder` under the name unusedURL
  // gives, with `mode`, never replacing a file: a name taken between the
  // look and the move is passed over for the next free one. The new file,
  // or nothing with the reason in `error` (the source is then still there).
  static std::optional<std::filesystem::path> moveToUnusedURL(const std::filesystem::path& source,
                                                              const std::filesystem::path& folder,
                                                              const std::string& name, unsigned mode,
                                                              std::string& error);
  // "画像 yyyy-MM-dd H.mm.ss.png" (or ".jpg") for `unixSeconds` in the
  // local time zone.
  static std::string imageFileName(double unixSeconds, tavrin::ClipImageFormat format);

  // Whether a copy with these pasteboard types must stay off the shelf.
  static bool isPrivate(const std::vector<std::string>& types);

  // Thumbnail of a picture: at most ShelfItem::thumbSide pixels on its
  // longest side, upright, transparency on white, JPEG at `quality`.
  static std::optional<tavrin::Bytes> makeThumbnail(tavrin::PictureCodec& codec, std::span<const uint8_t> bytes,
                                                    double quality = thumbQuality);
  // Width and height as shown: turned orientations (above 4) swap them.
  static std::optional<std::pair<int64_t, int64_t>> pixelSize(tavrin::PictureCodec& codec,
                                                              std::span<const uint8_t> bytes);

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
  // Deletes what the store made that no item lists and no unread record
  // names by its id; contents only with `contentsToo`.
  void sweep(const std::set<std::string>& namedIDs, bool contentsToo);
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
  // Moves the item at `index` to the top with `at` now; `secret` makes it
  // secret. Writes the index; no notification.
  tavrin::ShelfItem bumpAt(size_t index, bool secret);
  // Bumps the first text or picture item with `print`.
  std::optional<tavrin::ShelfItem> bump(const std::string& print, bool secret);
  // Puts `item` at the top and prunes.
  void insert(const tavrin::ShelfItem& item);
  // A new item's common fields; nothing when no identifier can be made.
  std::optional<tavrin::ShelfItem> newItem(tavrin::ShelfItem::Kind kind, const std::string& from,
                                           const std::string& fromKind) const;
  // Without the lock: bumps the first file item with `print` whose file
  // holds the same bytes as `content`, skipping ids in `checked` (and adding
  // those it compares). When none is equal, inserts `fresh` if given, in the
  // same stretch under the lock in which no unchecked candidate was left.
  std::optional<tavrin::ShelfItem> settleFile(const std::string& print, const std::filesystem::path& content,
                                              std::set<std::string>& checked, const tavrin::ShelfItem* fresh);
  // The machine a text opens when it is a connection link with a token or
  // carries this machine's token; nothing for an ordinary text.
  std::optional<std::string> opens(const std::string& text) const;
  // putConnection without its checks of the link's form and the lifetime.
  std::optional<tavrin::ShelfItem> holdLink(const std::string& link, const std::string& connection,
                                            const std::string& from, const std::string& fromKind, double lifetime);
  // Puts a picture on the picture queue, which holds the store weakly;
  // `whileKept`: only while this machine's copies are kept.
  void queuePicture(tavrin::Bytes bytes, const std::string& from, const std::string& fromKind, bool whileKept);
  void notify();

  const Setup setup_;
  const ShelfFolder files_{setup_.folder, setup_.clock};
  mutable std::mutex mutex_;
  // The index could not be read at the start: it is not written until it can.
  bool indexHeld_ = false;
  // Unread index records not yet kept beside the index.
  std::vector<tavrin::wire::Json> unreadPending_;
  std::vector<tavrin::ShelfItem> list_;
  std::map<std::string, std::string> savedPaths_;
  // Texts of connection-link items, which live in memory only.
  std::map<std::string, std::string> memory_;
  std::vector<std::function<void()>> observers_;
  tavrin::TaskHandle pruneTimer_;
  bool keepsMacCopies_ = true;
  std::optional<std::filesystem::path> chosen_;
  bool asks_ = false;
  // Pictures posted to the picture queue and not yet stored.
  std::atomic<int> waitingPictures_ = 0;
  TokenCheck tokenCheck_;
  // A device may put thousands of texts a second: the lines of what came
  // in are collapsed, with counts.
  ThrottledLine addLine_{setup_.expiryQueue, setup_.clock, "shelf additions", 1, 10};
};

}  // namespace qel
