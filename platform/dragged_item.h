#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One item of a drag, as the toolkit gave it: a file of this machine, or
// content of another kind (a picture) that only a received file could
// bring.
struct DraggedItem {
  std::optional<std::filesystem::path> file;
  // Content without a file: its data type and its bytes; the name the
  // dragging program suggests.
  std::optional<std::string> type;
  std::vector<uint8_t> data;
  std::optional<std::string> suggestedName;
  bool operator==(const DraggedItem&) const = default;
};

}  // namespace platform
