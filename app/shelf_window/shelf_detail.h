#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/shelf_window/shelf_panel_model.h"
#include "core/queue.h"
#include "core/shelf_item.h"

namespace qel::app {

// A picture made ready for the screen by the view's toolkit; the model only
// carries it from the worker to the view.
class ShownPicture {
 public:
  virtual ~ShownPicture() = default;
};

// One item window's model: one item of this machine's shelf shown whole,
// looked up in the shared shelf rows at every change of them, its
// facts, its buttons and what they do. The full text and the picture are
// read once on a worker queue and handed back on the main queue only while
// this object lives (the view owns it). Main queue, except where said.
class ShelfDetail : public std::enable_shared_from_this<ShelfDetail> {
 public:
  static constexpr const char* goneText = "クリップボードから消えました。";
  static constexpr const char* savedText = "保存済み";

  struct Services {
    // The shelf's rows, shared by every view of the shelf.
    std::shared_ptr<ShelfRows> rows;
    // The clipboard window's model, which saves and shows files and tells
    // how in its status line; gone: those buttons do nothing.
    std::weak_ptr<ShelfPanelModel> panel;
    // The shown item's identifier.
    std::string id;
    tavrin::QueuePtr main;
    // Where the content is read (a user-initiated worker queue).
    tavrin::QueuePtr worker;
    // Decodes picture bytes on the worker; nothing when they do not decode
    // (or are too large to). Empty: pictures never show.
    std::function<std::shared_ptr<const ShownPicture>(std::span<const uint8_t> bytes)> decode;
    // The system's short warning; empty: silent.
    std::function<void()> beep;
  };

  // One row of the facts: a label and its value.
  struct Fact {
    std::string label;
    std::string value;
    bool operator==(const Fact&) const = default;
  };

  // A button of the row under the facts, in order; a spacer stands before
  // the destructive one.
  struct Button {
    enum class Action { copy, save, reveal, pin, remove };
    Action action = Action::copy;
    std::string title;
    // Return presses it.
    bool isDefault = false;
    bool destructive = false;
    bool operator==(const Button&) const = default;
  };

  // What the save button needs of the shelf's save choices.
  struct SaveChoice {
    bool asksEachTime = false;
    // The save folder as the file manager names it.
    std::string folderName;
  };

  static std::shared_ptr<ShelfDetail> make(Services services);
  ShelfDetail(const ShelfDetail&) = delete;
  ShelfDetail& operator=(const ShelfDetail&) = delete;

  // --- Pure rules ------------------------------------------------------------

  // "大きさ": a picture with a known width reads "<w>×<h>・<size>" (a missing
  // height is 0); anything else its size alone.
  static std::string sizeText(const tavrin::ShelfItem& item);
  // "時刻": the date and time in the window's language, "2026年12月16日 4:19",
  // in local time; the same whatever the process's locale.
  static std::string timeText(const std::tm& local);
  static std::string timeText(double at);
  // "コピーした所", "時刻" (the time as the caller formats it) and "大きさ".
  static std::vector<Fact> facts(const tavrin::ShelfItem& item, const std::string& time);
  // The buttons for an item: copy (the default; "コピーしました" once
  // copied), save and reveal for a file only, pin or unpin, and remove.
  static std::vector<Button> buttons(const tavrin::ShelfItem& item, bool copied, const SaveChoice& save);
  // "保存…" while asking each time, else the folder's name and "に保存".
  static std::string saveTitle(const SaveChoice& save);

  // --- State ---------------------------------------------------------------

  const std::string& id() const { return services_.id; }
  ShelfRows& rows() const { return *services_.rows; }
  // The MIME type of a file item's name, for its icon.
  std::string icon(const tavrin::ShelfItem& item) const;
  // The item as the shared rows list it now; nothing once it
  // went (removed anywhere, pruned or expired).
  std::optional<tavrin::ShelfItem> item() const;
  // The shelf's save choices now.
  SaveChoice saveChoice() const;
  // The loaded text and picture (none until loaded, and never cleared), and
  // whether the last copy succeeded.
  const std::optional<std::string>& text() const { return text_; }
  const std::shared_ptr<const ShownPicture>& picture() const { return picture_; }
  bool copied() const { return copied_; }
  // What the window says of the last folder it asked the desktop to show:
  // empty, or that it could not be opened (notShownText).
  const std::string& note() const { return note_; }
  // `changed` runs (main queue) when the note changes; one at a time.
  void onNoteChanged(std::function<void()> changed) { noteChanged_ = std::move(changed); }
  static constexpr const char* notShownText = ShelfPanelModel::notShownText;

  // Reads the item's full text or picture on the worker, unless it is a
  // file or gone; `loaded` runs on the main queue once the results are in,
  // only while this object lives.
  void load(std::function<void()> loaded);
  // What a button does.
  void press(Button::Action action);

 private:
  explicit ShelfDetail(Services services) : services_(std::move(services)) {}

  Services services_;
  std::optional<std::string> text_;
  std::shared_ptr<const ShownPicture> picture_;
  bool copied_ = false;
  std::string note_;
  std::function<void()> noteChanged_;
};

}  // namespace qel::app
