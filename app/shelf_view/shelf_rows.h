#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/shelf_view/shelf_row.h"
#include "core/clock.h"
#include "core/listeners.h"
#include "core/picture_codec.h"
#include "core/queue.h"
#include "core/shelf_item.h"
#include "core/text.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/peer_shelves.h"
#include "hostkit/api/shelf_access.h"
#include "platform/pasteboard.h"

namespace qel::app {

// The shelf as every view of it reads it: this machine's rows and the other
// hosts', merged and ordered, their thumbnails, the clock rows expire
// against, and the one road by which the application puts anything on the
// desktop's clipboard (a row of any host, a copy link's, a notice's, a
// concealed link or password). The clipboard window, the tray menu, the
// item windows, the copy links, the notices and the widget feed all read
// and copy through the one instance of the run (ShelfViewFeature's), with
// a tray and headless alike.
//
// A picture is read on the picture queue, one at a time: copies asked
// faster than that (a device's user tapping "copy" on photo after photo)
// are joined, so that only the newest is read and written, and a copy of
// any kind asked later wins over a picture still being read or another
// host's content still being fetched.
//
// It follows the kit's shelf events (events()): a change reloads it on the
// main queue. Listeners (listen()) hear every change on the main queue.
// Everything on the main queue; thumbnails are read and files saved on its
// two serial queues, and come back holding it weakly.
class ShelfRows : public std::enable_shared_from_this<ShelfRows> {
 public:
  static constexpr const char* thumbQueueLabel = "tavrin.shelf.panel.thumbs";
  static constexpr const char* fileQueueLabel = "tavrin.shelf.panel.files";
  static constexpr const char* pictureQueueLabel = "tavrin.shelf.panel.pictures";
  // How long a concealed copy stays on the clipboard.
  static constexpr double concealedSeconds = 120.0;
  // The marker of a copy that clipboard histories should drop.
  static constexpr std::string_view transientType = "org.nspasteboard.TransientType";
  // The clock ticks this often while a row expires.
  static constexpr double countdownSeconds = 1.0;
  // Another host's thumbnail is refused before decoding beyond these.
  static constexpr int64_t maxPeerThumbSide = 1024;
  static constexpr size_t maxPeerThumbBytes = size_t(4) << 20;

  struct Services {
    tavrin::QueuePtr main;
    // thumbQueueLabel, fileQueueLabel and pictureQueueLabel: serial, made
    // by its feature.
    tavrin::QueuePtr thumbQueue;
    tavrin::QueuePtr fileQueue;
    tavrin::QueuePtr pictureQueue;
    tavrin::ClockPtr clock;
    // This machine's shelf; its puts go through the kit's clipboard bridge.
    std::shared_ptr<api::ShelfAccess> shelf;
    // The other hosts' shelves; none: only this machine's rows.
    std::shared_ptr<api::PeerShelves> peers;
    // The desktop's clipboard, for concealed copies; none: they do nothing.
    std::shared_ptr<platform::Pasteboard> pasteboard;
    // The system's short warning; empty: silent.
    std::function<void()> beep;
    // Reads thumbnails' headers; none: no thumbnail is kept.
    std::shared_ptr<tavrin::PictureCodec> codec;
  };

  // What changed, as the listeners are told.
  struct Change {
    enum class Kind {
      // The rows were read again.
      rows,
      // The clock moved (some row expires).
      clock,
      // A thumbnail arrived.
      thumb,
      // A copy failed after it had started; `failure` says why.
      failure,
      // A copy was asked: any earlier one still being prepared (a picture
      // read, another host's content fetched) gives way to it, and its end
      // is told to no one.
      copy,
    };
    Kind kind = Kind::rows;
    std::string failure;
  };
  using Listener = tavrin::Listeners<Change>::Listener;

  // Reads the shelf once. Main queue, or while the app is being made.
  static std::shared_ptr<ShelfRows> make(Services services);
  ShelfRows(const ShelfRows&) = delete;
  ShelfRows& operator=(const ShelfRows&) = delete;

  // Calls `listener` after every change while the handle is kept. Main
  // queue, or while the app is being made, before its queue runs.
  [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener);
  // The kit's events the rows follow (a shelf change reloads them on the
  // main queue; once they are gone nothing); the app root adds it to the
  // kit's listeners.
  std::shared_ptr<HostEvents> events();

  // --- Reading --------------------------------------------------------------

  // Reads this machine's shelf and the other hosts' lists again; forgets
  // thumbnails and asks of rows that went, and asks a host's thumbnails
  // again when it comes back live.
  void reload();
  // This machine's shelf and the other hosts' lists at the last reload.
  const std::vector<tavrin::ShelfItem>& items() const;
  const std::vector<api::PeerShelf>& remotes() const;
  // Every usable row, ordered: this machine's first for a repeated content.
  std::vector<ShelfRow> rows() const;
  // This machine's unexpired rows, in the shelf's order; with `macOnly`
  // only those copied or added here.
  std::vector<ShelfRow> ownRows(bool macOnly) const;
  // One host's unexpired rows, in its order.
  std::vector<ShelfRow> peerRows(const api::PeerShelf& remote) const;
  // Connection links first, then newer first; equal times keep their order.
  static std::vector<ShelfRow> ordered(std::vector<ShelfRow> rows);
  // Every row id there is, shown or not (other hosts' expired ones too).
  std::set<std::string> present() const;
  // This machine's pinned items, expired ones included.
  int64_t pinnedCount() const;
  // The time rows expire against (seconds since 1970).
  double clock() const;
  // Whether any row expires later than now.
  bool hasExpiring() const;
  // The time an expiring item has left at clock(), as "m:ss".
  std::string remaining(const tavrin::ShelfItem& item) const;
  // The time now (seconds since 1970), which rows' ages are told against.
  double now() const;
  // This machine's shelf, whose content reads (text, picture) may run on
  // any thread.
  const std::shared_ptr<api::ShelfAccess>& shelf() const { return services_.shelf; }

  // --- Thumbnails -----------------------------------------------------------

  // Loaded thumbnails (encoded pictures) by row id.
  const std::map<std::string, tavrin::Bytes>& thumbs() const;
  // Row ids whose thumbnail has been asked for.
  const std::set<std::string>& asked() const;
  // Asks once for a picture row's thumbnail (this machine's read on the
  // thumbnail queue, another host's fetched). `settled` runs on the main
  // queue once the ask has ended, the thumbnail in thumbs() or not: at once
  // when it already has (or the row has none to ask), later otherwise; it
  // is dropped unrun when the rows go first.
  void wantThumb(const ShelfRow& row, std::function<void()> settled = {});

  // --- Copying --------------------------------------------------------------

  // One copy: whether it has ended (copied, or its failure reported), which
  // may happen before put() returns.
  struct Attempt {
    bool ended = false;
  };
  // Puts an item of this machine's shelf on the clipboard (a text or a
  // picture also on to the device with `toPhone`); false at once when its
  // content is gone. `done` runs on the main queue once the clipboard holds
  // it, never on failure nor when a later copy came first. A picture or a
  // file is on the clipboard only a little later; its failure is told then.
  bool put(const tavrin::ShelfItem& item, bool toPhone, std::function<void()> done = {});
  // Copies any row: this machine's with toPhone, another host's fetched
  // (`done` and `attempt` as for this machine's picture: a copy asked
  // before the fetch ends wins over it). False when the row cannot be
  // copied now.
  bool put(const ShelfRow& row, std::function<void()> done = {}, std::shared_ptr<Attempt> attempt = {});
  // Puts the item of this machine's shelf with the id on the clipboard; the
  // id is only a key, matched exactly against the shelf's rows and never
  // taken as a path.
  enum class Outcome {
    copied,
    // No row has the id (it expired or was removed).
    missing,
    // The row's content could not be read.
    unreadable,
  };
  Outcome putId(const std::string& id, bool toPhone);
  // Writes a concealed, transient text to the clipboard and clears it after
  // concealedSeconds unless something else was copied meanwhile; false
  // when there is no clipboard.
  bool copyConcealed(const std::string& text);
  // A row's text: this machine's read, another host's fetched; nothing when
  // it cannot be had.
  void fetchText(const ShelfRow& row, std::function<void(std::optional<std::string>)> then);

 protected:
  explicit ShelfRows(Services services);

 private:
  class Events;

  // reload()'s reading, also at make().
  void read();
  // ownRows() and rows() as read() uses them.
  std::vector<ShelfRow> own(bool macOnly) const;
  std::vector<ShelfRow> merged() const;
  bool unexpired(const tavrin::ShelfItem& item) const;
  bool keepsThumb(const tavrin::Bytes& bytes, bool fromPeer) const;
  void putFile(const tavrin::ShelfItem& item, std::function<void()> done);
  // A picture of this machine's shelf to copy.
  struct PictureAsk {
    std::string id;
    bool toPhone = false;
    std::function<void()> done;
  };
  void putPicture(PictureAsk ask);
  // Reads the waiting picture on the picture queue and writes it back on
  // the main queue, unless a later copy came first.
  void readPicture();
  // A copy asked: whatever an earlier one still prepares is dropped.
  uint64_t newCopy();
  // An ask for a thumbnail ended: keeps what came and settles its waiters.
  void thumbArrived(const std::string& key, std::optional<tavrin::Bytes> bytes);
  void updateCountdown();
  void tickClock();
  // Tells the listeners that a copy failed, and beeps.
  void failed(std::string_view text);
  void tell(Change::Kind kind);

  // The running one-second timer; stopped when the rows go.
  struct Countdown {
    tavrin::TaskHandle timer;
    ~Countdown() { timer.cancel(); }
  };

  Services services_;
  std::vector<tavrin::ShelfItem> items_;
  std::vector<api::PeerShelf> remotes_;
  std::map<std::string, tavrin::Bytes> thumbs_;
  std::set<std::string> asked_;
  // The asks still under way, with who waits for each to end.
  std::map<std::string, std::vector<std::function<void()>>> waiting_;
  double clock_ = 0;
  Countdown countdown_;
  // Raised by every copy asked; read on the picture queue, so that a
  // picture asked before a later copy is not even read.
  std::atomic<uint64_t> copyEpoch_ = 0;
  // A picture is being read; the newest picture asked meanwhile.
  bool readingPicture_ = false;
  std::optional<PictureAsk> nextPicture_;
  tavrin::Listeners<Change> listeners_;
  std::shared_ptr<Events> events_;
};

}  // namespace qel::app
