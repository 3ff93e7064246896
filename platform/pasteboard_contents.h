#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pasteboard.h"

namespace platform {

// One copy on a clipboard kept in memory: its types with their bytes, in the
// order they were written. Not locked: its holder guards it.
struct PasteboardContents {
  std::vector<std::pair<std::string, tavrin::Bytes>> entries;

  std::vector<std::string> types() const {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.first);
    return names;
  }
  std::optional<tavrin::Bytes> find(const std::string& type) const {
    for (const auto& [name, bytes] : entries)
      if (name == type) return bytes;
    return std::nullopt;
  }
  // A type written again takes its new bytes in its old place.
  void put(const std::string& type, tavrin::Bytes bytes) {
    for (auto& entry : entries)
      if (entry.first == type) {
        entry.second = std::move(bytes);
        return;
      }
    entries.emplace_back(type, std::move(bytes));
  }
  // What a file's URL type holds for `file`.
  static tavrin::Bytes fileURLBytes(const std::filesystem::path& file) {
    const std::string url = "file://" + file.string();
    return tavrin::Bytes(url.begin(), url.end());
  }
};

}  // namespace platform
