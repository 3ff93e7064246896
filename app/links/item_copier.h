#pragma once

#include <memory>
#include <string>

#include "app/shelf_view/shelf_rows.h"
#include "hostkit/api/host_events.h"

namespace qel::app {

// Puts one of this machine's shelf items, named by its id, on the clipboard
// through the shared shelf rows: for the device's copy request (the kit's
// "copy asked": nothing goes back to the device), an arrival notice's copy
// and the desktop widget's copy links (a text or picture also goes to the
// device). The id is only a key, matched exactly against the shelf's rows
// and never taken as a path. Main queue; added to the kit's listeners by
// the app root.
class ItemCopier final : public HostEvents {
 public:
  using Outcome = ShelfRows::Outcome;

  explicit ItemCopier(std::shared_ptr<ShelfRows> rows) : rows_(std::move(rows)) {}

  // A picture or a file is on the clipboard only a little later, and copies
  // asked faster than pictures are read are joined (see ShelfRows::put).
  Outcome copy(const std::string& id, bool toPhone) { return rows_->putId(id, toPhone); }

  // The device's own copy request: a row that is gone does nothing.
  void copyAsked(const std::string& id) override { copy(id, false); }

 private:
  std::shared_ptr<ShelfRows> rows_;
};

}  // namespace qel::app
