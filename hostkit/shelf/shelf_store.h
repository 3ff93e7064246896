#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
#include "hostkit/api/host_queues.h"
#include "hostkit/shelf/shelf_copy.h"
#include "hostkit/shelf/shelf_export.h"
#include "hostkit/shelf/shelf_intake.h"
#include "hostkit/shelf/shelf_ledger.h"
#include "hostkit/shelf/shelf_saving.h"
#include "platform/image_codec.h"

namespace qel {

// The host's shelf: the texts, pictures and files a user wants back, newest
// first, each item's content a file in one private folder listed by
// "index.json". It keeps the limits on number, age and picture bytes, pins,
// items that expire at a fixed time, and observers that hear every change.
//
// The store owns its parts and forwards to them: ShelfLedger (the list, the
// index and the folder), ShelfIntake (everything that enters: equal content
// moves its item to the top instead of being stored twice), ShelfSaving
// (copies that leave as the user's files) and ShelfExport (thumbnails and
// drag-out copies); each says what it keeps.
//
// One instance per folder, made with std::make_shared and used from any
// thread: the ledger's one lock guards the list, the folder and every
// setting the parts keep (the store's own prune timer too). Observers are
// called after the lock is released, on the thread that made the change, in
// the order they were added, and may call back into the store. Work posted
// for later (pictures, link expiry, the timed prune) holds the store weakly.
class ShelfStore : public std::enable_shared_from_this<ShelfStore> {
 public:
  using Limits = ShelfLedger::Limits;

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
  static constexpr const char* thisMacKind = ShelfIntake::thisMacKind;
  // How long a shared connection link stays, in seconds.
  static constexpr double connectionLifetime = ShelfIntake::connectionLifetime;
  // Most connection links held at once; a new one beyond drops the oldest.
  static constexpr size_t maxHeldLinks = ShelfIntake::maxHeldLinks;
  // The period of the timed prune, in seconds.
  static constexpr double pruneInterval = 600;
  // The folder below `temporary` that holds one folder of drag-out copies per item.
  static constexpr const char* dragFolderName = ShelfExport::dragFolderName;
  // Most UTF-8 bytes of a text or a connection link on the shelf.
  static constexpr size_t maxTextBytes = ShelfIntake::maxTextBytes;
  // JPEG quality of thumbnails.
  static constexpr double thumbQuality = ShelfExport::thumbQuality;
  // Pictures taken from clipboards that may wait for the picture queue at
  // once; more are dropped, so a fast sender cannot pile up memory.
  static constexpr int maxWaitingPictures = ShelfIntake::maxWaitingPictures;

  // Prepares the folder (0700, and its parent "Tavrin Veru" too, unless the
  // folder is a link), loads the index, sweeps the folder and prunes,
  // writing the index only when the prune removed something. Never fails:
  // what goes wrong is logged.
  explicit ShelfStore(Setup setup);
  ~ShelfStore();
  ShelfStore(const ShelfStore&) = delete;
  ShelfStore& operator=(const ShelfStore&) = delete;

  const std::filesystem::path& folder() const { return ledger_.folder(); }
  const std::filesystem::path& downloads() const { return saving_.downloads(); }
  const std::filesystem::path& temporary() const { return export_.temporary(); }
  const Limits& limits() const { return ledger_.limits(); }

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
  // this machine's token in it, also split up or percent-encoded) is never
  // written down: it becomes a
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
  // bytes equal those of the item's file, not merely its fingerprint. A file
  // with this machine's token in it (in any form the text check finds) is
  // kept as a secret: neither listed nor served to another host.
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
  using TokenCheck = ShelfIntake::TokenCheck;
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
  // Saving: copies that leave the shelf as the user's own files, under
  // free names; ShelfSaving says what each call does. The chosen folder and
  // the ask-each-time setting live in memory only.
  std::optional<std::filesystem::path> chosenFolder() const;
  void setChosenFolder(std::optional<std::filesystem::path> folder);
  bool asksEachTime() const;
  void setAsksEachTime(bool asks);
  std::filesystem::path saveFolder() const;
  std::optional<std::filesystem::path> saveToDownloads(const std::string& id);
  std::optional<std::filesystem::path> save(const std::string& id, const std::filesystem::path& target, bool replacing);
  std::optional<std::filesystem::path> savedFile(const std::string& id);
  std::optional<std::filesystem::path> saveImage(const std::string& id);
  static std::filesystem::path unusedURL(const std::filesystem::path& folder, const std::string& name);
  static std::optional<std::filesystem::path> moveToUnusedURL(const std::filesystem::path& source,
                                                              const std::filesystem::path& folder,
                                                              const std::string& name, unsigned mode,
                                                              std::string& error);
  static std::string imageFileName(double unixSeconds, tavrin::ClipImageFormat format);
  // A file with the item's own name for dragging out: the saved copy when
  // it exists, else a copy in `temporary`/dragFolderName/<id> (made once,
  // deleted with the item).
  std::optional<std::filesystem::path> namedFile(const std::string& id);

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
  const Setup setup_;
  // Declared first: the other parts use it, and go before it.
  ShelfLedger ledger_;
  ShelfIntake intake_;
  ShelfSaving saving_;
  ShelfExport export_;
  // Guarded by the ledger's lock.
  tavrin::TaskHandle pruneTimer_;
};

}  // namespace qel
