#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dragged_item.h"

namespace qel::app {

// One item of a drop, as the toolkit gave it (see platform::DraggedItem).
using DroppedItem = platform::DraggedItem;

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
