#pragma once

#include <string>

#include "app/shelf_window/shelf_panel_model.h"

namespace qel::app {

// The window's own texts and states around the rows: what the empty list
// says, and whether the footer can clear.
struct ShelfPanelPresenter {
  // What the empty text depends on.
  struct EmptyFacts {
    bool filesSide = false;
    enum class Filter { all, mac, phone, peer };
    Filter filter = Filter::all;
    // For a peer filter: its title, and whether a host of that identifier
    // is known and live.
    std::string filterTitle;
    bool peerLive = false;
  };
  static std::string emptyText(const EmptyFacts& facts);
  static EmptyFacts emptyFacts(const ShelfPanelModel& model);
  static std::string emptyText(const ShelfPanelModel& model) { return emptyText(emptyFacts(model)); }

  // "固定以外を消す…" clears only when something of this host is unpinned.
  static bool canClearUnpinned(int64_t pinnedCount, std::size_t itemCount) {
    return pinnedCount < static_cast<int64_t>(itemCount);
  }
  static bool canClearUnpinned(const ShelfPanelModel& model) {
    return canClearUnpinned(model.pinnedCount(), model.items().size());
  }
};

}  // namespace qel::app
