#pragma once

#include <optional>
#include <string>

#include "core/shelf_item.h"

namespace qel::app {

// One entry of the clipboard window's list: an item of this machine's
// shelf, or of another host's (`peer`, with whether that host is reachable
// now). Selection, flashes, reveals and thumbnails are keyed by its id().
struct ShelfRow {
  tavrin::ShelfItem item;
  std::optional<std::string> peer;
  // Always true for this machine's rows; another host's live flag otherwise.
  bool live = true;

  // The item's id on this machine; "<peer>/<item id>" for another host's.
  std::string id() const { return peer ? *peer + "/" + item.id : item.id; }
  bool operator==(const ShelfRow&) const = default;
};

}  // namespace qel::app
