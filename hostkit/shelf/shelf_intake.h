#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/picture_codec.h"
#include "core/queue.h"
#include "core/shelf_item.h"
#include "core/text.h"
#include "hostkit/session/throttled_line.h"
#include "hostkit/shelf/shelf_copy.h"

namespace qel {

class ShelfLedger;

// Everything that enters the shelf: texts, pictures, files and connection
// links, clipboard copies, and the empty files the session server receives
// arriving files into. Equal content moves its item to the top instead of
// being stored twice (a file only when its bytes are equal, not merely its
// fingerprint).
//
// Slow work (pictures, fingerprints, copying files) runs outside the
// ledger's lock, on the caller's thread; the lock is taken for the list and
// the index only. The lock also guards the token check and the switch that
// keeps this machine's copies.
class ShelfIntake {
 public:
  struct Setup {
    tavrin::QueuePtr imageQueue;
    tavrin::QueuePtr expiryQueue;
    // Reads pictures and makes their thumbnails; without one every picture
    // is refused.
    std::shared_ptr<tavrin::PictureCodec> codec;
    // The object that owns the intake, held weakly by the work it posts for
    // later, which runs only while the owner lives.
    std::function<std::weak_ptr<void>()> owner;
  };

  // The sender kind of items copied or added on this machine.
  static constexpr const char* thisMacKind = "mac";
  // How long a shared connection link stays, in seconds.
  static constexpr double connectionLifetime = 120;
  // Most connection links held at once; a new one beyond drops the oldest.
  static constexpr size_t maxHeldLinks = 16;
  // Most UTF-8 bytes of a text or a connection link on the shelf.
  static constexpr size_t maxTextBytes = 48000;
  // Pictures taken from clipboards that may wait for the picture queue at
  // once; more are dropped, so a fast sender cannot pile up memory.
  static constexpr int maxWaitingPictures = 4;
  // Every picture is read for QR codes, one of more pixels than this from a
  // reduced copy, so that each costs a bounded time and memory (a few tenths
  // of a second on one core at most). A 4K screen is read whole; on an 8K
  // screen at scale 1, halved, the pairing window's code (about 7 pixels a
  // module) keeps 3 pixels a module, where zbar still reads it.
  static constexpr int64_t maxCodePixels = 3840 * 2160;

  ShelfIntake(ShelfLedger& ledger, Setup setup);
  ShelfIntake(const ShelfIntake&) = delete;
  ShelfIntake& operator=(const ShelfIntake&) = delete;

  // Each put returns the item that now holds the content (new, or an equal
  // one moved to the top), or nothing when the content was refused or could
  // not be stored; a new item is refused while the index cannot be read.
  // Each notifies the ledger's observers.

  // A text of 1 to maxTextBytes UTF-8 bytes; `secret` hides its preview, and
  // an equal text already there becomes secret too (never the reverse). A
  // text that opens a machine (a connection link with a token, or any text
  // with this machine's token in it) is never written down: it becomes a
  // connection-link item, as putConnection makes.
  std::optional<tavrin::ShelfItem> putText(const std::string& text, const std::string& from,
                                           const std::string& fromKind, bool secret = false);
  // A picture in any format the codec reads whole, fitted under 10 MiB,
  // stored as PNG or JPEG with a thumbnail; one whose QR code opens this
  // machine is secret, as such a text is.
  std::optional<tavrin::ShelfItem> putImage(std::span<const uint8_t> bytes, const std::string& from,
                                            const std::string& fromKind);
  // The regular file at `source`, shown as `name`; with `move` the source is
  // gone afterwards whatever happens, else it is copied and left alone.
  std::optional<tavrin::ShelfItem> putFile(const std::filesystem::path& source, const std::string& name,
                                           const std::string& from, const std::string& fromKind, bool move);
  // A text added by hand on this machine; a connection link is always secret.
  std::optional<tavrin::ShelfItem> putByHand(const std::string& text, const std::string& from, bool secret = false);
  // A connection link (trimmed) held in memory for `lifetime` seconds,
  // replacing an equal item without moving it; never written to disk.
  std::optional<tavrin::ShelfItem> putConnection(const std::string& link, const std::string& connection,
                                                 const std::string& from, const std::string& fromKind,
                                                 double lifetime = connectionLifetime);

  // Names the machine whose token a text holds; a text that does is held as
  // a pairing link, a file that does is kept as a secret (the device's
  // alone, off other hosts' lists).
  using TokenCheck = std::function<std::optional<std::string>(std::string_view text)>;
  void setTokenCheck(TokenCheck check);
  // A file is checked piece by piece; each piece with this much of the one
  // before it, so that a token that spans two pieces is still found.
  static constexpr size_t tokenSpanBytes = 64 * 1024;

  // A clipboard copy: a text is put at once, a picture on the picture queue.
  void take(ShelfCopy copy, const std::string& from, const std::string& fromKind);
  // A copy made on this machine, kept only while keepsThisMacsCopies() (read
  // again on the picture queue); returns the value that decided.
  bool takeFromThisMac(ShelfCopy copy, const std::string& from);
  // A copy from a device's clipboard.
  void takeFromPhone(ShelfCopy copy, const std::string& from);
  bool keepsThisMacsCopies() const;
  void setKeepsThisMacsCopies(bool keeps);

  // A new empty file (a new UUID + ".part", 0600) in the shelf folder for an
  // arriving file; nothing when it cannot be made.
  std::optional<std::filesystem::path> makeIncomingFile() const;
  // Free bytes for ordinary users on the shelf folder's volume.
  std::optional<int64_t> freeBytes() const;

  // Whether a copy with these pasteboard types must stay off the shelf.
  static bool isPrivate(const std::vector<std::string>& types);
  // Width and height as shown: turned orientations (above 4) swap them.
  static std::optional<std::pair<int64_t, int64_t>> pixelSize(tavrin::PictureCodec& codec,
                                                              std::span<const uint8_t> bytes);

 private:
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
  // Logs a new item refused while the index cannot be read; nothing.
  std::nullopt_t refuse(const std::string& what, const std::string& fromKind);
  // Puts a picture on the picture queue, which holds the owner weakly;
  // `whileKept`: only while this machine's copies are kept.
  void queuePicture(tavrin::Bytes bytes, const std::string& from, const std::string& fromKind, bool whileKept);

  ShelfLedger& ledger_;
  const Setup setup_;
  // Guarded by the ledger's lock.
  TokenCheck tokenCheck_;
  // Whether the file holds a token the check knows (read in pieces).
  bool holdsToken(const std::filesystem::path& file) const;
  bool keepsMacCopies_ = true;
  // Pictures posted to the picture queue and not yet stored.
  std::atomic<int> waitingPictures_ = 0;
  // A device may put thousands of texts a second: the lines of what came
  // in are collapsed, with counts.
  ThrottledLine addLine_;
};

}  // namespace qel
