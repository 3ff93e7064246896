#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/shelf_item.h"
#include "hostkit/shelf/shelf_index.h"

namespace tavrin::test {

// A well-formed item id that differs by `n`.
inline std::string shelfID(int n) {
  char id[37];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
  return id;
}

// An item of `kind` numbered `n`, arrived at `at`.
inline ShelfItem shelfItem(int n, double at, ShelfItem::Kind kind = ShelfItem::Kind::text, int64_t bytes = 6) {
  ShelfItem item;
  item.id = shelfID(n);
  item.kind = kind;
  item.preview = kind == ShelfItem::Kind::image ? "" : "item " + std::to_string(n);
  item.bytes = bytes;
  item.from = "Pixel";
  item.fromKind = "phone";
  item.at = at;
  item.print = "0123456789abcdef";
  if (kind == ShelfItem::Kind::file) item.name = "file " + std::to_string(n) + ".txt";
  return item;
}

// The name of an item's content file in the shelf folder.
inline std::string contentName(const ShelfItem& item) {
  switch (item.kind) {
    case ShelfItem::Kind::text:
      return item.id + ".txt";
    case ShelfItem::Kind::image:
      return item.id + ".png";
    case ShelfItem::Kind::file:
      return item.id + ".file";
  }
  return {};
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Lays out a shelf as the store leaves it: one content file per item (its
// preview as the content) and the index listing them in the given order.
inline void seedShelf(const std::filesystem::path& folder, const std::vector<ShelfItem>& items,
                      const std::map<std::string, std::string>& savedPaths = {}) {
  std::filesystem::create_directories(folder);
  for (const auto& item : items) writeText(folder / contentName(item), "item " + item.id);
  writeText(folder / "index.json", *qel::ShelfIndex::encode(items, savedPaths));
  std::filesystem::permissions(folder / "index.json",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace tavrin::test
