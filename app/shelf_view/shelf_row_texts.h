#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/shelf_item.h"
#include "platform/workspace.h"

namespace qel::app {

// How a shelf row is told, the same in every view of the shelf (the
// clipboard window, the tray menu, the item windows). Pure, but for the
// file manager's name of a folder.
struct ShelfRowTexts {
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
  // The downloads folder's name in every view, the one the settings give
  // it, when `folder` is `downloads` (however spelt); nothing for any other.
  static std::optional<std::string> standardFolderName(const std::filesystem::path& folder,
                                                       const std::filesystem::path& downloads);
  // The name every view and notice gives a folder: the downloads folder's
  // (standardFolderName), else the one the file manager shows (its name on
  // disk without a workspace).
  static std::string folderName(const std::filesystem::path& folder, const std::filesystem::path& downloads,
                                platform::Workspace* workspace);
  // The summary after files were added; empty when nothing applies.
  static std::string dropWords(int64_t added, int64_t folders, int64_t tooBig, int64_t failed);
};

}  // namespace qel::app
