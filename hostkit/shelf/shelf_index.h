#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shelf_item.h"
#include "core/wire_coding.h"

namespace qel {

// The shelf's index file: one compact JSON object with "version" 1, "items"
// (the shelf in list order) and, when not empty, "savedPaths" (item id to the
// absolute path of its saved copy). Records are read one by one, so a record
// this version cannot read (a kind a later one adds, say) costs only itself.
//
// The same shape, with only "version" and "items", holds the records set
// aside beside the index: the ones this version could not read, kept as they
// were for a later version or for whoever looks into them.
struct ShelfIndex {
  static constexpr int version = 1;

  std::vector<tavrin::ShelfItem> items;
  std::map<std::string, std::string> savedPaths;
  // Records of "items" that did not decode, as they were, in file order.
  std::vector<tavrin::wire::Json> unread;

  // Nothing when the text as a whole is no index: not JSON, not an object,
  // or without an "items" array. "version" is not looked at; "savedPaths"
  // entries that are not text to text are left out.
  static std::optional<ShelfIndex> decode(std::string_view text);
  // Nothing when an item does not encode (a number that is not finite, a
  // text that is not UTF-8).
  static std::optional<std::string> encode(const std::vector<tavrin::ShelfItem>& items,
                                           const std::map<std::string, std::string>& savedPaths);

  // The records of "items" as they are, read or not; nothing when the text
  // as a whole is no index (as for decode).
  static std::optional<std::vector<tavrin::wire::Json>> decodeRecords(std::string_view text);
  static std::optional<std::string> encodeRecords(const std::vector<tavrin::wire::Json>& records);
  // The item id a record names: its "id" when that is a UUID, in upper case
  // (the form of the content files' names); nothing otherwise.
  static std::optional<std::string> recordID(const tavrin::wire::Json& record);
};

}  // namespace qel
