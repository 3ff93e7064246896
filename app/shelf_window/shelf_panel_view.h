#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shelf_window/dropped_files.h"
#include "core/shelf_item.h"
#include "core/text.h"
#include "hostkit/api/shelf_access.h"

namespace qel::app {

class ShelfPanelModel;
struct ShelfRow;

// What is dragged out of a row of this host: a text, one picture type with
// its bytes, or a file; nothing when the row's content is gone.
struct RowDragOut {
  std::optional<std::string> text;
  // "image/png" or "image/jpeg" and the stored bytes.
  std::optional<std::string> pictureType;
  tavrin::Bytes picture;
  std::optional<std::filesystem::path> file;
};

// The model's operations of adding, saving and dragging, the countdown's
// text, and the shelf's own pin, remove and save choices, as the window
// calls them. The app root binds them to the model and the kit's shelf
// door; a test records them. An empty one does nothing.
struct ShelfPanelActions {
  std::function<void()> addFromClipboard;
  std::function<void(std::vector<std::filesystem::path>)> addFiles;
  std::function<void(const tavrin::ShelfItem&)> saveToDownloads;
  std::function<void(const tavrin::ShelfItem&)> revealInFinder;
  std::function<std::optional<RowDragOut>(const tavrin::ShelfItem&)> dragOut;
  // The MIME type of a file item's kind, for its icon.
  std::function<std::string(const tavrin::ShelfItem&)> fileType;
  std::function<void(const ShelfRow&)> wantThumb;
  // The time a connection link has left ("4:59").
  std::function<std::string(const tavrin::ShelfItem&)> remaining;
  // The save folder's name as the file manager shows it.
  std::function<std::string()> saveFolderName;
  // Receives a dropped item that is no file of this machine; none yet.
  PromisedFileLoader promisedFile;
  // The shelf's pin (false: refused) and remove, and whether saving asks
  // where each time.
  std::function<bool(const std::string& id, bool pinned)> pin;
  std::function<void(const std::string& id)> remove;
  std::function<bool()> asksEachTime;
  // The system's short warning.
  std::function<void()> beep;

  // Every action bound to the model and the shelf, each holding them
  // weakly.
  static ShelfPanelActions over(const std::shared_ptr<ShelfPanelModel>& model,
                                const std::shared_ptr<api::ShelfAccess>& shelf, std::function<void()> beep,
                                PromisedFileLoader promised);
};

}  // namespace qel::app
