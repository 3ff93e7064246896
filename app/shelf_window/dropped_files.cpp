#include "app/shelf_window/dropped_files.h"

#include <system_error>

namespace qel::app {

bool isRealFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return false;
  if (std::filesystem::is_directory(status)) return true;
  if (!std::filesystem::is_regular_file(status)) return false;
  const auto size = std::filesystem::file_size(path, error);
  return !error && size > 0;
}

std::vector<std::filesystem::path> droppedFiles(const std::vector<DroppedItem>& items,
                                                const PromisedFileLoader& promised) {
  std::vector<std::filesystem::path> files;
  for (const auto& item : items) {
    if (item.file && isRealFile(*item.file)) {
      files.push_back(*item.file);
      continue;
    }
    if (!promised) continue;
    if (auto received = promised(item)) files.push_back(std::move(*received));
  }
  return files;
}

}  // namespace qel::app
