#include "app/shelf_window/status_item_drop.h"

namespace qel::app {

bool StatusItemDrop::perform(const std::vector<DroppedItem>& items) const {
  std::vector<std::filesystem::path> files;
  for (const auto& item : items)
    if (item.file && isRealFile(*item.file)) files.push_back(*item.file);
  if (!files.empty()) {
    if (onFiles) onFiles(std::move(files));
    return true;
  }
  bool content = false;
  for (const auto& item : items) {
    if (!item.type || item.data.empty()) continue;
    content = true;
    if (!promised) continue;
    if (auto received = promised(item)) files.push_back(std::move(*received));
  }
  // Nothing that arrived hands nothing to the shelf.
  if (!files.empty() && onFiles) onFiles(std::move(files));
  return content;
}

platform::TrayIcon::Drops StatusItemDrop::handlers() const {
  return {onArrive, [drop = *this](std::vector<DroppedItem> items) { return drop.perform(items); }};
}

}  // namespace qel::app
