#pragma once

#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel::app {

// One item of a drop, as the toolkit gave it: a file of this machine, or
// content of another kind (a picture, a remote URL) that only a promised
// file could bring.
struct DroppedItem {
  std::optional<std::filesystem::path> file;
  // Content without a file: its first data type that is neither a URL list
  // nor text, and its bytes; the name the dragging program suggests.
  std::optional<std::string> type;
  std::vector<uint8_t> data;
  std::optional<std::string> suggestedName;
  bool operator==(const DroppedItem&) const = default;
};

// Receives a dropped item's content as a file in the drop folder; nothing
// when it cannot.
using PromisedFileLoader = std::function<std::optional<std::filesystem::path>(const DroppedItem&)>;

// Whether a dropped path names a folder or a file of known size above zero.
// Folders are handed on so that adding can refuse them in words.
bool isRealFile(const std::filesystem::path& path);

// The files of a drop, in the order the items finished loading (here: the
// drop's order, as each is read at once): a local file that is real, else
// what the promised-file loader makes of the item. Items that yield nothing
// are skipped.
std::vector<std::filesystem::path> droppedFiles(const std::vector<DroppedItem>& items,
                                                const PromisedFileLoader& promised);

}  // namespace qel::app
