#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/alert/modeless_alert.h"
#include "app/shelf_window/shelf_detail_windows.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "core/queue.h"
#include "hostkit/api/shelf_access.h"
#include "platform/defaults.h"
#include "platform/file_dialog.h"

namespace qel::app {

// What the clipboard window asks of the application's own windows: where
// to save an item (with the offer to make that folder the save folder),
// whether to clear the unpinned items, and an item window: the answers of
// the window model's shell (ShelfPanelModel::Shell). Main queue.
class ShelfPanelRequests : public std::enable_shared_from_this<ShelfPanelRequests> {
 public:
  static constexpr const char* keepFolderText = "次からは聞かずにここへ保存する";
  static constexpr const char* clearAlertID = "clearShelf";
  // Escape answers "やめる", the second button.
  static constexpr int clearEscape = ModelessAlerts::firstButton + 1;

  struct Services {
    tavrin::QueuePtr main;
    std::shared_ptr<api::ShelfAccess> shelf;
    // Where the save dialog's folder is kept (settings::shelfLastAskedFolder).
    std::shared_ptr<platform::Defaults> defaults;
    // None: nothing is asked and nothing saved.
    std::shared_ptr<platform::FileDialog> fileDialog;
    // The clipboard window's number, the window made when missing: the save
    // dialog and the window's questions sit on it. Empty or 0: each is a
    // window of its own.
    std::function<uint64_t()> panelWindow;
    // None: the clearing question is never asked (nothing is cleared).
    std::shared_ptr<ModelessAlerts> alerts;
    // None: no item window opens.
    std::shared_ptr<ShelfDetailWindows> detailWindows;
  };

  static std::shared_ptr<ShelfPanelRequests> make(Services services);
  // The model's askWhereToSave, clearUnpinned (on the next turn of the main
  // queue) and showDetail, each holding the requests weakly, in `shell`.
  void answer(ShelfPanelModel::Shell& shell);

  // The save dialog on the clipboard window; on OK the folder is kept, the
  // item saved there (by `saveAt`) and, with the box checked, that folder
  // becomes the save folder and asking each time ends: both written to their
  // settings, which the shelf and the settings window follow. Cancel changes
  // nothing.
  using SaveAt = std::function<void(const std::filesystem::path&)>;
  void askWhereToSave(const tavrin::ShelfItem& item, SaveAt saveAt);
  // Asks before removing every unpinned item of every origin; with none
  // nothing is asked. While the question is open a second one only brings
  // it to the front.
  void clearShelf();
  void showDetail(const tavrin::ShelfItem& item);

  // The question's texts for the counts.
  static AlertContent clearQuestion(int64_t unpinned, int64_t pinned);

 private:
  explicit ShelfPanelRequests(Services services) : services_(std::move(services)) {}
  void saved(const SaveAt& saveAt, const platform::FileDialog::Saved& answer);

  Services services_;
};

}  // namespace qel::app
