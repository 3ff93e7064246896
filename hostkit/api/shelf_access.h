#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clip_image.h"
#include "core/shelf_item.h"
#include "core/text.h"

namespace qel::api {

// This machine's shelf, as the windows see it: its rows, their contents and
// what a user may do with them. Changes and arrivals are told through the
// kit's events (HostEvents::shelfChanged, shelfArrival), on the main queue.
// Calls come on the main queue; the slow ones (pictures, copies of files)
// run on the caller's thread, so a window hands them to a queue of its own.
class ShelfAccess {
 public:
  virtual ~ShelfAccess() = default;
  // The shelf's rows in the order the store keeps them (newest first). Main queue.
  virtual std::vector<tavrin::ShelfItem> rows() = 0;
  // The row's thumbnail (encoded picture bytes), if it is a picture that has one. Any
  // thread (the store locks its ledger); the first read may make it from the whole
  // picture.
  virtual std::optional<tavrin::Bytes> thumbnail(const std::string& id) = 0;

  // A row's content: a text's text, a picture's bytes, where a file's
  // content lies; nothing for another kind or a row that is gone.
  virtual std::optional<std::string> text(const std::string& id) = 0;
  virtual std::optional<tavrin::ClipPicture> picture(const std::string& id) = 0;
  virtual std::optional<std::filesystem::path> file(const std::string& id) = 0;

  // Adding; each returns the row that now holds the content, or nothing
  // when it was refused. `from` names the machine or device, `fromKind`
  // its kind ("mac", "phone" ...).
  virtual std::optional<tavrin::ShelfItem> putText(const std::string& text, const std::string& from,
                                                   const std::string& fromKind) = 0;
  virtual std::optional<tavrin::ShelfItem> putPicture(std::span<const uint8_t> bytes, const std::string& from,
                                                      const std::string& fromKind) = 0;
  // The regular file at `source`, shown as `name`; `move` takes the file
  // in (the source is gone afterwards), otherwise it is copied.
  virtual std::optional<tavrin::ShelfItem> putFile(const std::filesystem::path& source, const std::string& name,
                                                   const std::string& from, const std::string& fromKind, bool move) = 0;
  // A text the user typed on this machine; `secret` hides its preview.
  virtual std::optional<tavrin::ShelfItem> putByHand(const std::string& text, const std::string& from, bool secret) = 0;

  // True when the row ends in the asked state (see ShelfItem's limits).
  virtual bool pin(const std::string& id, bool pinned) = 0;
  // False when no row has the id.
  virtual bool remove(const std::string& id) = 0;
  // A file row's content copied to `target` (replacing a file there only
  // with `replacing`, once the copy is whole); the new file or nothing.
  virtual std::optional<std::filesystem::path> save(const std::string& id, const std::filesystem::path& target,
                                                    bool replacing) = 0;
  // A file row saved into the save folder under a free name, a picture row
  // under a dated one; the new file or nothing.
  virtual std::optional<std::filesystem::path> saveToFolder(const std::string& id) = 0;
  // A file with the row's own name to drag out of a window (made once,
  // gone with the row).
  virtual std::optional<std::filesystem::path> dragOutCopy(const std::string& id) = 0;
  // Drops what has passed its age now; true when something went.
  virtual bool pruneNow() = 0;

  // Putting content on this machine's clipboard through the kit's bridge,
  // which never takes its own write for a new copy. False when this run
  // has no clipboard (headless). A text or picture: `toPhone` also hands
  // it to the connected device (under the bridge's rules), `keep` offers it
  // to the shelf as a copy made here, `concealed` marks a text so other
  // programs keep no history of it. A file goes as a file location, to
  // neither the shelf nor the device. Main queue.
  virtual bool copyText(const std::string& text, bool toPhone, bool keep, bool concealed) = 0;
  virtual bool copyPicture(const tavrin::ClipPicture& picture, bool toPhone, bool keep) = 0;
  virtual bool copyFile(const std::filesystem::path& file) = 0;
  // A file row's copy outside the shelf: where it was saved last while that
  // file is there, else saved into the save folder now; nothing when
  // neither can be had. Caller's thread (it may copy a large file).
  virtual std::optional<std::filesystem::path> savedCopy(const std::string& id) = 0;
  // The folder saves go to now (the chosen one while usable, else Downloads).
  virtual std::filesystem::path saveFolder() = 0;

  // Adding by hand on this machine: the kit names this machine as the
  // source (its name as users see it, the kind "mac"). Each returns the row
  // that now holds the content, or nothing when it was refused. Caller's
  // thread (a picture is read, a file copied).
  virtual std::optional<tavrin::ShelfItem> addText(const std::string& text, bool secret) = 0;
  virtual std::optional<tavrin::ShelfItem> addPicture(std::span<const uint8_t> bytes) = 0;
  // The regular file at `source`, copied in and shown as `name`.
  virtual std::optional<tavrin::ShelfItem> addFile(const std::filesystem::path& source, const std::string& name) = 0;
  // A file row saved into the save folder under a free name; nothing for
  // a text or picture row. Caller's thread.
  virtual std::optional<std::filesystem::path> saveFileToFolder(const std::string& id) = 0;

  // What the user chose for the shelf, as the store follows it now.
  struct Choices {
    bool keepsThisMacsCopies = true;
    // The folder saves go to; none: Downloads.
    std::optional<std::filesystem::path> saveFolder;
    bool asksEachTime = false;
    bool operator==(const Choices&) const = default;
  };
  virtual Choices choices() = 0;
  // Changing them; each takes effect at once and is kept in memory only
  // (whoever owns the settings keeps them across runs). A chosen folder
  // that no longer exists is still taken: the shelf falls back to
  // Downloads when it saves. Main queue.
  virtual void setKeepsThisMacsCopies(bool keeps) = 0;
  virtual void setChosenFolder(std::optional<std::filesystem::path> folder) = 0;
  virtual void setAsksEachTime(bool asks) = 0;
  // The Downloads folder, which a chosen folder equal to it stands for.
  virtual std::filesystem::path downloadsFolder() = 0;

  // The kind of the rows made on this machine.
  static constexpr const char* thisMacKind = "mac";
  // How many rows are (un)pinned; only those of `fromKind` when given.
  // Connection links count too. Main queue.
  virtual size_t unpinnedCount(const std::optional<std::string>& fromKind) = 0;
  virtual size_t pinnedCount() = 0;
  // Removes every unpinned row (only those of `fromKind` when given);
  // returns how many went. Main queue.
  virtual size_t clearUnpinned(const std::optional<std::string>& fromKind) = 0;
  // A connection link (it carries a token) held in memory only for
  // `lifetime` seconds: never written to disk, never listed to another
  // host, gone when it expires. `connection` names the machine it opens.
  // Nothing when it is not a connection link. Main queue.
  virtual std::optional<tavrin::ShelfItem> putConnection(const std::string& link, const std::string& connection,
                                                         const std::string& from, const std::string& fromKind,
                                                         double lifetime) = 0;
};

}  // namespace qel::api
