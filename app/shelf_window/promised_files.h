#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/shelf_window/dropped_files.h"

namespace qel::app {

// Dropped content that is not yet a file (a picture dragged as data) is
// received into a fresh sub-folder of the drop folder, a folder of this
// user's own in the private temporary folder; received files with machine
// made names get one made from the time of arrival. The drop folder is
// emptied at launch, never while the host runs. Any thread.
class PromisedFiles {
 public:
  static constexpr const char* folderName = "Tavrin Veru drops";
  // The name a received file gets when the dragging program suggests one
  // that is no plain file name.
  static constexpr const char* fallbackName = "file";

  // Below `temporary` (Paths::privateTemporary()); none: nothing can be
  // received.
  explicit PromisedFiles(std::optional<std::filesystem::path> temporary);

  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  // A new, empty sub-folder named by a fresh upper-case UUID (the drop
  // folder made first, 0700); none when it cannot be made.
  std::optional<std::filesystem::path> newFolder() const;
  // Removes the drop folder and everything in it; a missing one is fine.
  void emptyFolder() const;
  // Writes an item's content into a new sub-folder under the suggested
  // name (its last component, when that is a plain file name, else
  // `fallbackName`; without a suggestion, a UUID) with its type's
  // extension, then renames it by named(); none for an item without content
  // or when writing fails.
  std::optional<std::filesystem::path> receive(const DroppedItem& item, double now) const;

  // The renaming rule: a file whose base name begins with "uuid=" or is a
  // UUID is moved to "画像 <yyyy-MM-dd H.mm.ss>" in local time at `now`,
  // with its extension in lower case, in the same folder, never replacing
  // a file; any other file, or a failed move, keeps its path.
  static std::filesystem::path named(const std::filesystem::path& file, double now);
  // The file-name extension of a data type ("image/png" -> "png"); empty
  // for types without a known one.
  static std::string extensionOf(std::string_view type);

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace qel::app
