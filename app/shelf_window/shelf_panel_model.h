#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/alert/modeless_alert.h"
#include "app/shelf_window/shelf_row.h"
#include "core/clock.h"
#include "core/picture_codec.h"
#include "core/queue.h"
#include "core/shelf_item.h"
#include "core/text.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/peer_shelves.h"
#include "hostkit/api/shelf_access.h"
#include "platform/defaults.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"

namespace qel::app {

// The clipboard window's model: this machine's shelf and the other hosts'
// lists merged into rows, the rows the window shows for its side and
// filter, the keyboard selection, the status line, and the one place that
// puts a shelf item on the clipboard (and on to the device). The menu's
// shelf rows, the desktop widget's copy links and the item windows go
// through it too.
//
// One per run, made with make(). Everything on the main queue. The public
// fields are the window's state: read them, change them only through the
// model's calls (or set them and call publish() where a call says so);
// every change is announced to the listeners of observe(). Work off the
// main queue (file copies, thumbnails, which program opens a link) runs on
// the model's two serial queues and comes back to the main queue holding
// the model weakly; results of another host's fetch arrive on the main
// queue, or at once when that host is not live.
class ShelfPanelModel : public std::enable_shared_from_this<ShelfPanelModel> {
 public:
  static constexpr const char* thumbQueueLabel = "tavrin.shelf.panel.thumbs";
  static constexpr const char* fileQueueLabel = "tavrin.shelf.panel.files";
  // How long a copied row flashes, and how long a concealed copy stays on
  // the clipboard.
  static constexpr double flashSeconds = 1.0;
  static constexpr double concealedSeconds = 120.0;
  // The marker of a copy that clipboard histories should drop.
  static constexpr std::string_view transientType = "org.nspasteboard.TransientType";

  struct Services {
    tavrin::QueuePtr main;
    // thumbQueueLabel and fileQueueLabel: serial, made by the app root.
    tavrin::QueuePtr thumbQueue;
    tavrin::QueuePtr fileQueue;
    tavrin::ClockPtr clock;
    // This machine's shelf; its puts go through the kit's clipboard bridge.
    std::shared_ptr<api::ShelfAccess> shelf;
    // The other hosts' shelves; none: only this machine's rows.
    std::shared_ptr<api::PeerShelves> peers;
    // The desktop's clipboard, for concealed copies; none: they do nothing.
    std::shared_ptr<platform::Pasteboard> pasteboard;
    // The system's short warning; empty: silent.
    std::function<void()> beep;
    // Where the side is kept (settings::shelfPanelSide); none: not kept.
    std::shared_ptr<platform::Defaults> settings;
    // Which program opens a link; none: no link is opened.
    std::shared_ptr<platform::Workspace> workspace;
    // The questions of confirm(); none: every question is answered with its
    // first button, the one that refuses.
    std::shared_ptr<ModelessAlerts> alerts;
    // Reads thumbnails' headers; none: no thumbnail is kept.
    std::shared_ptr<tavrin::PictureCodec> codec;
  };

  // The window's two sides.
  enum class Side { clipboard, files };
  // Its words as kept in the settings ("clipboard", "files").
  static std::string_view raw(Side side);
  // Nothing for any other word.
  static std::optional<Side> sideNamed(std::string_view word);
  static std::string title(Side side);

  // Which rows the window lists: all, this machine's, the device's, or one
  // other host's.
  struct Filter {
    enum class Kind { all, mac, phone, peer };
    Kind kind = Kind::all;
    // The other host's id, for Kind::peer.
    std::string peer;

    static Filter all() { return {}; }
    static Filter mac() { return {Kind::mac, {}}; }
    static Filter phone() { return {Kind::phone, {}}; }
    static Filter ofPeer(std::string id) { return {Kind::peer, std::move(id)}; }
    // "all", "mac", "phone", "peer-" and the host's id.
    std::string id() const;
    bool operator==(const Filter&) const = default;
    auto operator<=>(const Filter&) const = default;
  };

  // Makes the model, reads the side from the settings, listens to the shelf
  // (shelfListener()) and reloads once. Main queue.
  static std::shared_ptr<ShelfPanelModel> make(Services services);
  ShelfPanelModel(const ShelfPanelModel&) = delete;
  ShelfPanelModel& operator=(const ShelfPanelModel&) = delete;

  // --- Published state ---------------------------------------------------

  Side side = Side::clipboard;
  // Ids of the rows just added, which the rows highlight.
  std::set<std::string> lit;
  // This machine's shelf and the other hosts' lists at the last reload.
  std::vector<tavrin::ShelfItem> items;
  std::vector<api::PeerShelf> remotes;
  Filter filter;
  // Loaded thumbnails (encoded pictures) by row id.
  std::map<std::string, tavrin::Bytes> thumbs;
  // The row copied last, while it flashes.
  std::optional<std::string> copied;
  // The line under the list; empty: no text.
  std::string status;
  // The end of that line kept whole when the line is cut (a file's name);
  // empty: it may be cut anywhere.
  std::string statusKept;
  // A drag of files is on its way (set by the app shell); adding clears it.
  bool dragArriving = false;
  // Calls of adding files so far, whatever they added.
  int64_t drops = 0;
  // The window was opened to paste into the program in front.
  bool pasteMode = false;
  // The keyboard selection's row id.
  std::optional<std::string> selected;
  // Raised each time the window is opened; the view moves the focus then.
  int64_t focusTick = 0;
  // The time rows expire against (seconds since 1970).
  double clock = 0;
  // Row id → the plain text of a secret shown on request.
  std::map<std::string, std::string> revealed;
  // A program other than this one opens connection links.
  bool appOpensLinks = false;
  // Row ids whose thumbnail has been asked for.
  std::set<std::string> asked;

  // --- The app shell's callbacks (main queue; each holds its owner weakly)

  std::function<void(const std::vector<tavrin::ShelfItem>&)> onFilesAdded;
  std::function<void()> goBack = [] {};
  std::function<void()> clearUnpinned = [] {};
  std::function<void(const tavrin::ShelfItem&)> showDetail = [](const tavrin::ShelfItem&) {};
  std::function<void()> showMenu = [] {};
  std::function<void(const tavrin::ShelfItem&)> askWhereToSave = [](const tavrin::ShelfItem&) {};
  std::function<void(const ShelfRow&)> paste = [](const ShelfRow&) {};
  // Asks without blocking; the answer is the pressed button's response
  // (ModelessAlerts::firstButton + its index). Made by make() over the
  // alerts: no identifier, no Escape answer, no time-out.
  std::function<void(AlertContent, std::function<void(int response)>)> confirm;

  // --- Listening ---------------------------------------------------------

  // Calls `changed` on the main queue after every change of the published
  // state; the number ends it with unobserve().
  size_t observe(std::function<void()> changed);
  void unobserve(size_t listener);
  // Tells the listeners that the published state changed.
  void publish();
  // The kit's events the model follows (a shelf change reloads it on the
  // main queue, once the model is gone nothing); the app root adds it to
  // the kit's listeners.
  std::shared_ptr<HostEvents> shelfListener();

  // --- Rows ---------------------------------------------------------------

  // Reads this machine's shelf and the other hosts' lists again; forgets
  // thumbnails, reveals and asks of rows that went, and asks a host's
  // thumbnails again when it comes back live.
  void reload();
  // Every usable row, ordered: this machine's first for a repeated content.
  std::vector<ShelfRow> rows() const;
  // The rows the window lists for its filter, side and paste mode.
  std::vector<ShelfRow> shown() const;
  // Connection links first, then newer first; equal times keep their order.
  static std::vector<ShelfRow> ordered(std::vector<ShelfRow> rows);
  // all, mac, phone, then one per other host in order.
  std::vector<Filter> filters() const;
  std::string title(const Filter& filter) const;
  // This machine's pinned items, expired ones included.
  int64_t pinnedCount() const;

  void setSide(Side side);
  void setFilter(Filter filter);
  // `kept` is the end of `text` that stays whole when the line is cut.
  void setStatus(std::string text, std::string kept = {});

  // The window opened (to paste into the program in front, or not).
  void opened(bool pasting);
  // Moves the keyboard selection by `step` rows.
  void move(int step);
  // Copies the selected row (Return); the window stays open.
  void chooseSelected();

  // --- Texts (pure) ---------------------------------------------------------

  // The one-line title of an item.
  static std::string title(const tavrin::ShelfItem& item);
  // How long ago the item came, at `now` (seconds since 1970).
  static std::string age(const tavrin::ShelfItem& item, double now);
  // A byte count in decimal units.
  static std::string size(int64_t bytes);
  // The days an unpinned item has left on the shelf; nothing when pinned.
  static std::optional<std::string> daysLeft(const tavrin::ShelfItem& item, double now);
  // A row's second line at `now`.
  static std::string note(const tavrin::ShelfItem& item, double now);
  // The summary after files were added; empty when nothing applies.
  static std::string dropWords(int64_t added, int64_t folders, int64_t tooBig, int64_t failed);

  // --- Copying ------------------------------------------------------------

  // Puts an item of this machine's shelf on the clipboard (a text or a
  // picture also on to the device with `toPhone`); false at once when its
  // content is gone. `done` runs on the main queue once the clipboard holds
  // it, never on failure.
  bool put(const tavrin::ShelfItem& item, bool toPhone, std::function<void()> done = {});
  // Copies any row: this machine's with toPhone, another host's fetched.
  // False when the row cannot be copied now.
  bool put(const ShelfRow& row, std::function<void()> done = {});
  // The window's copy action (a click, the row menu, Return).
  void copy(const ShelfRow& row);
  // Opens a connection row's link with the program that handles such links,
  // or copies it concealed.
  void useConnection(const ShelfRow& row);
  // The program (its desktop entry) that opens `url`, unless that is this
  // application; asked on the file queue, answered on the main queue.
  void linkApp(const std::string& url, std::function<void(std::optional<std::string>)> then);
  // Shows or hides a secret row's text.
  void toggleReveal(const ShelfRow& row);
  // Writes a concealed, transient text to the clipboard and clears it after
  // concealedSeconds unless something else was copied meanwhile; false
  // when there is no clipboard.
  bool copyConcealed(const std::string& text);

  // --- Countdown, adding, saving and dragging -----------------------------

  static constexpr double countdownSeconds = 1.0;
  static constexpr double highlightSeconds = 2.5;
  // Larger files are not added.
  static constexpr int64_t maxAddedFileBytes = 1073741824;
  // Another host's thumbnail is refused before decoding beyond these.
  static constexpr int64_t maxPeerThumbSide = 1024;
  static constexpr size_t maxPeerThumbBytes = size_t(4) << 20;
  static constexpr const char* pictureDragName = "クリップボードの画像";

  // Lower-cased name extension -> the MIME type the workspace gave.
  std::map<std::string, std::string> icons;

  // The time an expiring item has left at `clock`, as "m:ss".
  std::string remaining(const tavrin::ShelfItem& item) const;
  // Adds the clipboard's files, picture or text to this machine's shelf.
  void addFromClipboard();
  // Adds dropped or pasted files (URLs; only "file:" ones count) on the
  // file queue.
  void addFiles(const std::vector<std::string>& urls);
  // The same for paths the caller read already (a drop's files).
  void addPaths(std::vector<std::filesystem::path> paths);
  // Shows the just-added items on the files side, highlighted for a while.
  void light(const std::vector<std::string>& ids);
  // Saves a file item at `to`, replacing what is there.
  void save(const tavrin::ShelfItem& item, const std::filesystem::path& to);
  // Saves a file item into the save folder under a free name.
  void saveToDownloads(const tavrin::ShelfItem& item);
  // Shows the item's saved copy in the file manager, saving it first when
  // there is none.
  void revealInFinder(const tavrin::ShelfItem& item);

  // What is dragged out of the window for an item: a text, one picture
  // with its type, a file, or nothing.
  struct DragRecord {
    std::optional<std::string> text;
    // "image/png" or "image/jpeg", with the stored bytes.
    std::optional<std::string> pictureType;
    tavrin::Bytes picture;
    std::optional<std::filesystem::path> file;
    std::optional<std::string> suggestedName;
    bool empty() const { return !text && !pictureType && !file; }
    bool operator==(const DragRecord&) const = default;
  };
  DragRecord dragProvider(const tavrin::ShelfItem& item);
  // Whether a dropped path names a folder or a non-empty file.
  static bool isRealFile(const std::filesystem::path& path);
  // The MIME type of the item's name, for its icon; asked once per extension.
  std::string icon(const tavrin::ShelfItem& item);
  // Asks once for a picture row's thumbnail.
  void wantThumb(const ShelfRow& row);

  // --- What the item windows use ---------------------------------------------

  // This machine's shelf, whose content reads (text, picture) may run on
  // any thread.
  const std::shared_ptr<api::ShelfAccess>& shelf() const { return services_.shelf; }
  // The time now (seconds since 1970), which rows' ages are told against.
  double now() const { return services_.clock->now(); }
  // A folder's name as the file manager shows it.
  std::string folderName(const std::filesystem::path& folder) const;

 protected:
  explicit ShelfPanelModel(Services services);

 private:
  class Listener;
  // One copy: whether it has ended (copied, or its failure reported), which
  // may happen before put() returns.
  struct Attempt {
    bool ended = false;
  };

  // This machine's unexpired rows, in the shelf's order; with `macOnly`
  // only those copied or added here.
  std::vector<ShelfRow> ownRows(bool macOnly) const;
  // One host's unexpired rows, in its order.
  std::vector<ShelfRow> peerRows(const api::PeerShelf& remote) const;
  bool unexpired(const tavrin::ShelfItem& item) const;
  // Keeps the rows of the current side, and no connection link in paste mode.
  std::vector<ShelfRow> fitted(std::vector<ShelfRow> rows) const;
  // The id of the first shown row, or none.
  std::optional<std::string> firstShown() const;
  bool putRow(const ShelfRow& row, std::function<void()> done, std::shared_ptr<Attempt> attempt);
  void putFile(const tavrin::ShelfItem& item, std::function<void()> done);
  void copiedDone(const ShelfRow& row);
  void fetchText(const ShelfRow& row, std::function<void(std::optional<std::string>)> then);
  // Copies a connection link concealed and says so, or says it could not.
  void linkCopied(const std::string& link);
  // A connection row of this machine is used once.
  void usedUp(const ShelfRow& row);
  // Reports a failure: the status line and the beep.
  void report(std::string_view text);
  void beep() const;

  // Countdown, adding and saving.
  void updateCountdown();
  void tickClock();
  bool hasExpiring() const;
  void addText(const std::string& text, bool secret);
  void addPicture(tavrin::Bytes bytes);
  // Runs `store` on the file queue and reports the saved file.
  void saveWith(std::function<std::optional<std::filesystem::path>()> store, bool reveal);
  bool keepsThumb(const tavrin::Bytes& bytes, bool fromPeer) const;
  // The running one-second timer; stopped when the model goes.
  struct Countdown {
    tavrin::TaskHandle timer;
    ~Countdown() { timer.cancel(); }
  };
  Countdown countdown_;

  Services services_;
  std::map<size_t, std::function<void()>> listeners_;
  size_t nextListener_ = 0;
  std::shared_ptr<Listener> listener_;
};

}  // namespace qel::app
