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
#include "app/shelf_view/shelf_row.h"
#include "app/shelf_view/shelf_row_texts.h"
#include "app/shelf_view/shelf_rows.h"
#include "core/clock.h"
#include "core/listeners.h"
#include "core/picture_codec.h"
#include "core/queue.h"
#include "core/shelf_item.h"
#include "core/text.h"
#include "core/wire_limits.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/peer_shelves.h"
#include "hostkit/api/shelf_access.h"
#include "platform/clipboard_reader.h"
#include "platform/defaults.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"

namespace qel::app {

// The clipboard window's model: the window's own state over the shared
// shelf rows (ShelfRows): the rows it shows for its side and filter, the
// keyboard selection, the status line, reveals, paste mode and the flash of
// a copied row. Copies go through the shared rows.
//
// One per window, made with make() from its services, the application's
// answers (Shell) among them. Everything on the main queue; its state is
// read through its calls and changed only by them, each change announced
// to the listeners of listen(). Work off the main queue (file copies,
// which program opens a link) runs on the file queue and comes back to the
// main queue holding the model weakly.
class ShelfPanelModel : public std::enable_shared_from_this<ShelfPanelModel>, public ShelfRowTexts {
 public:
  static constexpr const char* thumbQueueLabel = ShelfRows::thumbQueueLabel;
  static constexpr const char* fileQueueLabel = ShelfRows::fileQueueLabel;
  // How long a copied row flashes, and how long a concealed copy stays on
  // the clipboard.
  static constexpr double flashSeconds = 1.0;
  static constexpr double concealedSeconds = ShelfRows::concealedSeconds;
  // The marker of a copy that clipboard histories should drop.
  static constexpr std::string_view transientType = ShelfRows::transientType;

  // What the window asks of the application; each holds its owner weakly.
  // Empty: nothing happens.
  struct Shell {
    // Files added in the window, for the device's file notice.
    std::function<void(const std::vector<tavrin::ShelfItem>&)> filesAdded;
    // Leaves paste mode: the focus goes back to the program in front.
    std::function<void()> goBack;
    // Asks before clearing the unpinned items.
    std::function<void()> clearUnpinned;
    // An item's own window.
    std::function<void(const tavrin::ShelfItem&)> showDetail;
    // The tray's menu.
    std::function<void()> showMenu;
    // Asks where to save an item; `saveAt` saves it there (replacing what is
    // there), and reports in the status line.
    std::function<void(const tavrin::ShelfItem&, std::function<void(const std::filesystem::path&)> saveAt)>
        askWhereToSave;
    // A row chosen in paste mode.
    std::function<void(const ShelfRow&)> paste;
    // The window's number, for questions asked over it; empty or 0: none.
    std::function<uint64_t()> windowNumber;
  };

  struct Services {
    tavrin::QueuePtr main;
    // ShelfRows::fileQueueLabel: serial, made by the app root.
    tavrin::QueuePtr fileQueue;
    tavrin::ClockPtr clock;
    // The shelf's rows, shared by every view of the shelf.
    std::shared_ptr<ShelfRows> rows;
    // The desktop's clipboard, read when adding from it; none: nothing is.
    std::shared_ptr<platform::Pasteboard> pasteboard;
    // Reads another program's copy when adding from the clipboard, on
    // `readQueue` (the clipboard bridge's, so that reads take turns): a slow
    // or silent program never holds the window. None: `pasteboard` is read
    // on the main queue.
    std::shared_ptr<platform::ClipboardReader> reader;
    tavrin::QueuePtr readQueue;
    // The system's short warning; empty: silent.
    std::function<void()> beep;
    // Where the side is kept (settings::shelfPanelSide); none: not kept.
    std::shared_ptr<platform::Defaults> settings;
    // Which program opens a link; none: no link is opened.
    std::shared_ptr<platform::Workspace> workspace;
    // The questions of confirm(); none: every question is answered with its
    // first button, the one that refuses.
    std::shared_ptr<ModelessAlerts> alerts;
    Shell shell;
  };

  // The window's two sides.
  enum class Side { clipboard, files };
  // Its words as kept in the settings ("clipboard", "files").
  static std::string_view raw(Side side);
  // Nothing for any other word.
  static std::optional<Side> sideNamed(std::string_view word);
  static std::string title(Side side);
  using ShelfRowTexts::title;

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

  // Makes the model, reads the side from the settings and follows the
  // shared rows. Main queue, or while the app is being made.
  static std::shared_ptr<ShelfPanelModel> make(Services services);
  ShelfPanelModel(const ShelfPanelModel&) = delete;
  ShelfPanelModel& operator=(const ShelfPanelModel&) = delete;

  // --- The window's state (main queue) ------------------------------------

  Side side() const;
  // Ids of the rows just added, which the rows highlight.
  const std::set<std::string>& lit() const;
  Filter filter() const;
  // The row copied last, while it flashes.
  std::optional<std::string> copied() const;
  // The line under the list; empty: no text.
  const std::string& status() const;
  // The end of that line kept whole when the line is cut (a file's name);
  // empty: it may be cut anywhere.
  const std::string& statusKept() const;
  // A drag of files is on its way (set by the app shell); adding clears it.
  bool dragArriving() const;
  // Calls of adding files so far, whatever they added.
  int64_t drops() const;
  // The window was opened to paste into the program in front.
  bool pasteMode() const;
  // The keyboard selection's row id.
  std::optional<std::string> selected() const;
  // Raised each time the window is opened; the view moves the focus then.
  int64_t focusTick() const;
  // Row id → the plain text of a secret shown on request.
  const std::map<std::string, std::string>& revealed() const;
  // A program other than this one opens connection links.
  bool appOpensLinks() const;

  // --- The shared rows, as the window reads them -------------------------

  const ShelfRows& shelfRows() const { return *rows_; }
  const std::vector<tavrin::ShelfItem>& items() const { return rows_->items(); }
  const std::vector<api::PeerShelf>& remotes() const { return rows_->remotes(); }
  const std::map<std::string, tavrin::Bytes>& thumbs() const { return rows_->thumbs(); }
  const std::set<std::string>& asked() const { return rows_->asked(); }
  // The time rows expire against (seconds since 1970).
  double clock() const { return rows_->clock(); }

  // --- Listening ---------------------------------------------------------

  using Listener = tavrin::Listeners<>::Listener;
  // Calls `listener` on the main queue after every change of the window's
  // state or its rows, while the handle is kept. Main queue, or while the
  // app is being made.
  [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener);

  // --- Rows ---------------------------------------------------------------

  // Reads the shared rows again (before the window opens).
  void reload();
  // Every usable row, ordered: this machine's first for a repeated content.
  std::vector<ShelfRow> rows() const { return rows_->rows(); }
  // The rows the window lists for its filter, side and paste mode.
  std::vector<ShelfRow> shown() const;
  static std::vector<ShelfRow> ordered(std::vector<ShelfRow> rows) { return ShelfRows::ordered(std::move(rows)); }
  // all, mac, phone, then one per other host in order.
  std::vector<Filter> filters() const;
  std::string title(const Filter& filter) const;
  // This machine's pinned items, expired ones included.
  int64_t pinnedCount() const { return rows_->pinnedCount(); }

  void setSide(Side side);
  void setFilter(Filter filter);
  // `kept` is the end of `text` that stays whole when the line is cut.
  void setStatus(std::string text, std::string kept = {});

  // The window opened (to paste into the program in front, or not).
  void opened(bool pasting);
  // The window closed: paste mode ends and revealed secrets are hidden.
  void closed();
  // Paste mode ends (the focus goes back, or a row was pasted).
  void leavePasteMode();
  // A drag of files is on its way over the tray icon, or no longer.
  void setDragArriving(bool arriving);
  // Moves the keyboard selection by `step` rows.
  void move(int step);
  // Selects the row with the id, or none.
  void select(std::optional<std::string> id);
  // Copies the selected row (Return); the window stays open.
  void chooseSelected();

  // --- Copying ------------------------------------------------------------

  // Puts a row or an item on the clipboard through the shared rows (see
  // ShelfRows::put).
  bool put(const tavrin::ShelfItem& item, bool toPhone, std::function<void()> done = {});
  bool put(const ShelfRow& row, std::function<void()> done = {});
  // The window's copy action (a click, the row menu, Return).
  void copy(const ShelfRow& row);
  // Opens a connection row's link with the program that handles such links,
  // or copies it concealed.
  void useConnection(const ShelfRow& row);
  // The program (its desktop entry) that opens `url`, unless that is this
  // application; asked on the file queue, answered on the main queue.
  void linkApp(const std::string& url, std::function<void(std::optional<std::string>)> then);
  // Hands `url` to the program the desktop names for its scheme, when there
  // is one; `then` (main queue, while the model lives) with whether it took it.
  void handToApp(const std::string& url, std::function<void(bool handed)> then);
  // Shows or hides a secret row's text.
  void toggleReveal(const ShelfRow& row);
  // The shared rows' concealed copy (see ShelfRows::copyConcealed).
  bool copyConcealed(const std::string& text);
  // The window's requests of the application.
  void showDetail(const tavrin::ShelfItem& item);
  void showMenu();
  void clearUnpinned();
  void askWhereToSave(const tavrin::ShelfItem& item);
  void goBack();

  // --- Countdown, adding, saving and dragging -----------------------------

  static constexpr double countdownSeconds = ShelfRows::countdownSeconds;
  static constexpr double highlightSeconds = 2.5;
  // Larger files are not added.
  static constexpr int64_t maxAddedFileBytes = 1073741824;
  // A longer text or a larger picture on the clipboard is refused as it
  // arrives (the shelf keeps none larger), and a longer list of files.
  static constexpr size_t maxAddedTextBytes = tavrin::Wire::maxClipboardBytes;
  static constexpr size_t maxAddedPictureBytes = tavrin::ShelfItem::maxImageBytes;
  static constexpr size_t maxFileListBytes = 1 << 20;
  // Another host's thumbnail is refused before decoding beyond these.
  static constexpr int64_t maxPeerThumbSide = ShelfRows::maxPeerThumbSide;
  static constexpr size_t maxPeerThumbBytes = ShelfRows::maxPeerThumbBytes;
  static constexpr const char* pictureDragName = "クリップボードの画像";

  // The time an expiring item has left at clock(), as "m:ss".
  std::string remaining(const tavrin::ShelfItem& item) const { return rows_->remaining(item); }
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
  // there is none; `shown` (main queue, may be empty) with whether the
  // desktop could show it. The status line says so when it could not.
  void revealInFinder(const tavrin::ShelfItem& item, std::function<void(bool shown)> shown = {});
  static constexpr const char* notShownText = "フォルダーを開けませんでした";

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
  void wantThumb(const ShelfRow& row) { rows_->wantThumb(row); }

  // --- What the item windows use ---------------------------------------------

  // This machine's shelf, whose content reads (text, picture) may run on
  // any thread.
  const std::shared_ptr<api::ShelfAccess>& shelf() const { return rows_->shelf(); }
  // The time now (seconds since 1970), which rows' ages are told against.
  double now() const { return services_.clock->now(); }
  // A folder's name as the file manager shows it.
  std::string folderName(const std::filesystem::path& folder) const;

 protected:
  explicit ShelfPanelModel(Services services);

 private:
  // Asks without blocking; the answer is the pressed button's response
  // (ModelessAlerts::firstButton + its index): no identifier, no Escape
  // answer, no time-out.
  void confirm(AlertContent content, std::function<void(int response)> answer);
  // Follows a change of the shared rows.
  void rowsChanged(const ShelfRows::Change& change);
  // Tells the listeners that the window's state changed.
  void publish();
  // Keeps the rows of the current side, and no connection link in paste mode.
  std::vector<ShelfRow> fitted(std::vector<ShelfRow> rows) const;
  // The id of the first shown row, or none.
  std::optional<std::string> firstShown() const;
  void copiedDone(const ShelfRow& row);
  // A copy was asked, here or in another view: a fetch the status line
  // waits for gave way to it.
  void copyAsked();
  // Copies a connection link concealed and says so, or says it could not.
  void linkCopied(const std::string& link);
  // A connection row of this machine is used once.
  void usedUp(const ShelfRow& row);
  // Reports a failure: the status line and the beep.
  void report(std::string_view text);
  void beep() const;
  // Asks which program opens connection links while a row expires.
  void checkLinkApp();

  // What adding from the clipboard read of the copy there.
  struct ClipboardCopy {
    enum class Failure { none, noAnswer, textTooLarge, pictureTooLarge, changed, closed };
    Failure failure = Failure::none;
    std::vector<std::string> types;
    std::vector<std::filesystem::path> files;
    std::optional<tavrin::Bytes> picture;
    std::optional<std::string> text;
  };
  // Its files, else its picture, else its text; only what it lists is asked
  // for, and no more than the shelf keeps.
  static ClipboardCopy readClipboard(platform::ClipboardReader& reader);
  void addCopy(ClipboardCopy copy);
  void addText(const std::string& text, bool secret);
  void addPicture(tavrin::Bytes bytes);
  // Runs `store` on the file queue and reports the saved file.
  void saveWith(std::function<std::optional<std::filesystem::path>()> store, bool reveal,
                std::function<void(bool shown)> shown = {});

  Services services_;
  std::shared_ptr<ShelfRows> rows_;
  // A read of the clipboard is under way on the read queue.
  bool readingClipboard_ = false;
  std::shared_ptr<ShelfRows::Listener> rowsListener_;
  tavrin::Listeners<> listeners_;

  Side side_ = Side::clipboard;
  std::set<std::string> lit_;
  Filter filter_;
  std::optional<std::string> copied_;
  std::string status_;
  std::string statusKept_;
  bool dragArriving_ = false;
  int64_t drops_ = 0;
  bool pasteMode_ = false;
  std::optional<std::string> selected_;
  int64_t focusTick_ = 0;
  std::map<std::string, std::string> revealed_;
  bool appOpensLinks_ = false;
  // Lower-cased name extension -> the MIME type the workspace gave.
  std::map<std::string, std::string> icons_;
};

}  // namespace qel::app
