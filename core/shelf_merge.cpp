#include "core/shelf_merge.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "core/hash.h"

namespace tavrin {
namespace {

// A total order on times: not-a-number sorts below every time, so sorting
// never sees an inconsistent comparison.
double sortable(double at) { return std::isnan(at) ? -INFINITY : at; }

}  // namespace

std::vector<ShelfEntry> ShelfMerge::merge(const std::vector<ShelfSource>& sources) {
  std::unordered_map<std::string, ShelfEntry> byPrint;
  for (const auto& source : sources) {
    for (const auto& item : source.items) {
      ShelfHolder holder{source.host, item.id};
      auto [found, added] = byPrint.try_emplace(item.print);
      ShelfEntry& entry = found->second;
      if (added) {
        entry = ShelfEntry{item, {std::move(holder)}, item.pinned};
        continue;
      }
      if (sortable(entry.item.at) < sortable(item.at)) {
        entry.item = item;
        entry.holders.insert(entry.holders.begin(), std::move(holder));
      } else {
        entry.holders.push_back(std::move(holder));
      }
      entry.pinned = entry.pinned || item.pinned;
    }
  }
  std::vector<ShelfEntry> entries;
  entries.reserve(byPrint.size());
  for (auto& [print, entry] : byPrint) entries.push_back(std::move(entry));
  std::sort(entries.begin(), entries.end(), [](const ShelfEntry& a, const ShelfEntry& b) {
    if (a.pinned != b.pinned) return a.pinned;
    const double at = sortable(a.item.at), bt = sortable(b.item.at);
    if (at != bt) return at > bt;
    return a.item.print < b.item.print;
  });
  return entries;
}

std::string ShelfMerge::age(double at, double now) {
  const double seconds = now - at;
  // A past too far for a count (or no number at all) still gets a label.
  const double minutes = std::isnan(seconds) || seconds < 0 ? 0 : std::min(std::floor(seconds / 60), 1e15);
  const auto m = static_cast<int64_t>(minutes);
  if (m < 1) return "たった今";
  if (m < 60) return std::to_string(m) + "分前";
  if (m < 1440) return std::to_string(m / 60) + "時間前";
  if (m < 2880) return "昨日";
  return std::to_string(m / 1440) + "日前";
}

std::string ShelfMerge::size(int64_t bytes) {
  if (bytes <= 1023) return std::to_string(bytes) + " バイト";
  if (bytes < 1048576) return std::to_string(bytes / 1024) + " KB";
  char digits[64];
  const auto written =
      std::to_chars(digits, digits + sizeof digits, double(bytes) / 1048576.0, std::chars_format::fixed, 1);
  return std::string(digits, written.ptr) + " MB";
}

}  // namespace tavrin

size_t std::hash<tavrin::ShelfHolder>::operator()(const tavrin::ShelfHolder& holder) const noexcept {
  size_t seed = 0;
  tavrin::hashCombine(seed, holder.host);
  tavrin::hashCombine(seed, holder.itemID);
  return seed;
}

size_t std::hash<tavrin::ShelfEntry>::operator()(const tavrin::ShelfEntry& entry) const noexcept {
  size_t seed = 0;
  tavrin::hashCombine(seed, entry.item);
  tavrin::hashCombine(seed, entry.holders.size());
  for (const auto& holder : entry.holders) {
    tavrin::hashCombine(seed, holder.host);
    tavrin::hashCombine(seed, holder.itemID);
  }
  tavrin::hashCombine(seed, entry.pinned);
  return seed;
}
