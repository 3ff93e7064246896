#pragma once

// A catalogue of store items as it arrives from elsewhere, and the merge of
// several catalogues into the one list the store shows.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "device/layouts/store_item.h"

namespace tavrin {

struct StoreCatalog {
  int64_t version = 1;  // the catalogue's format version, carried through
  std::vector<StoreItem> items;

  // A catalogue from JSON bytes, read leniently: an element of "items" that
  // cannot be read is dropped alone. Nothing when the bytes are not a JSON
  // object, "items" is missing or not an array, or "version" is neither an
  // integer nor null (missing or null is 1).
  static std::optional<StoreCatalog> decode(std::span<const uint8_t> data);

  // The same reading through a parsed tree of each item: slower, kept as the
  // plain form the streaming reader is checked against.
  static std::optional<StoreCatalog> decodeTree(std::span<const uint8_t> data);

  // Indented JSON with the keys sorted at every level and absent optionals
  // left out; nothing when a length or frame is not finite.
  std::optional<Bytes> encoded() const;

  // The items the store offers: per id the highest revision among the items
  // that have a kind and that `appVersion` may offer (the first catalogue's
  // among equals), newest `added` first, then by id.
  static std::vector<StoreItem> merged(const std::vector<StoreCatalog>& catalogs, std::string_view appVersion);

  // Dotted versions compared number by number (a missing number is 0; a part
  // that is not a whole signed 64-bit decimal counts as 0): -1 when `left`
  // is older, 0 when the same, 1 when newer.
  static int compare(std::string_view left, std::string_view right);

  bool operator==(const StoreCatalog&) const = default;
};

}  // namespace tavrin
