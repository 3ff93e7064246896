#pragma once

#include <memory>
#include <string>

#include "app/shelf_window/shelf_panel_model.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/shelf_access.h"

namespace qel::app {

// Puts one of this machine's shelf items, named by its id, on the clipboard
// through the clipboard window's model: for the device's copy request (the
// kit's "copy asked": nothing goes back to the device), an arrival notice's
// copy and the desktop widget's copy links (a text or picture also goes to
// the device). The id is only a key, matched exactly against the shelf's
// rows and never taken as a path. Main queue; added to the kit's listeners
// by the app root.
class ItemCopier final : public HostEvents {
 public:
  enum class Outcome {
    copied,
    // No row has the id (it expired or was removed).
    missing,
    // The row's content could not be read.
    unreadable,
  };

  ItemCopier(std::shared_ptr<api::ShelfAccess> shelf, std::shared_ptr<ShelfPanelModel> model)
      : shelf_(std::move(shelf)), model_(std::move(model)) {}

  // A file is on the clipboard only a little later (see ShelfPanelModel::put).
  Outcome copy(const std::string& id, bool toPhone);

  // The device's own copy request: a row that is gone does nothing.
  void copyAsked(const std::string& id) override { copy(id, false); }

 private:
  std::shared_ptr<api::ShelfAccess> shelf_;
  std::shared_ptr<ShelfPanelModel> model_;
};

}  // namespace qel::app
