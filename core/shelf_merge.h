#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/shelf_item.h"

namespace tavrin {

// One copy of a merged shelf row: which host holds it, under which item id.
struct ShelfHolder {
  std::string host;
  std::string itemID;

  bool operator==(const ShelfHolder&) const = default;
};

// One row of the merged shelf: the newest copy of a content, every copy's
// holder (the newest copy's first), and whether any copy is pinned.
struct ShelfEntry {
  ShelfItem item;
  std::vector<ShelfHolder> holders;
  bool pinned = false;

  // The content fingerprint: a row keeps it when its newest copy moves to
  // another host.
  const std::string& id() const { return item.print; }

  bool operator==(const ShelfEntry&) const = default;
};

// One host's shelf list, as the device received it.
struct ShelfSource {
  std::string host;
  std::vector<ShelfItem> items;
};

// Folds the shelves of several hosts into one list, for the device side, and
// the short labels shown beside its rows.
struct ShelfMerge {
  // One entry per fingerprint (`print`), copies of one host included. The
  // entry shows the copy with the latest `at`, the first met among equal
  // times. Pinned entries come first, then newer before older, then
  // ascending fingerprint; a time that is not a number counts as the oldest.
  static std::vector<ShelfEntry> merge(const std::vector<ShelfSource>& sources);
  // How long ago `at` was at `now` (both seconds since 1970): "たった今",
  // minutes, hours, "昨日" or days. A time in the future is "たった今".
  static std::string age(double at, double now);
  // A byte count: bytes up to 1023, whole KB below 1 MiB, then MB with one
  // decimal and a point, whatever the process locale.
  static std::string size(int64_t bytes);
};

}  // namespace tavrin

template <>
struct std::hash<tavrin::ShelfHolder> {
  size_t operator()(const tavrin::ShelfHolder& holder) const noexcept;
};

template <>
struct std::hash<tavrin::ShelfEntry> {
  size_t operator()(const tavrin::ShelfEntry& entry) const noexcept;
};
