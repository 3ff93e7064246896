// The shelf index as read from disk: any text is an index or nothing, the
// records that decode write back to an index that reads the same, and the
// ones that do not, set aside in a file of their own, read back unchanged.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "hostkit/shelf/shelf_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto index = qel::ShelfIndex::decode(text);
  if (!index) return 0;
  const auto written = qel::ShelfIndex::encode(index->items, index->savedPaths);
  FUZZ_CHECK(written.has_value());
  const auto again = qel::ShelfIndex::decode(*written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->unread.empty());
  const auto records = qel::ShelfIndex::decodeRecords(text);
  FUZZ_CHECK(records.has_value());
  FUZZ_CHECK(records->size() == index->items.size() + index->unread.size());
  const auto aside = qel::ShelfIndex::encodeRecords(index->unread);
  FUZZ_CHECK(aside.has_value());
  const auto kept = qel::ShelfIndex::decode(*aside);
  FUZZ_CHECK(kept.has_value());
  FUZZ_CHECK(kept->items.empty());
  FUZZ_CHECK(kept->unread == index->unread);
  FUZZ_CHECK(again->items == index->items);
  FUZZ_CHECK(again->savedPaths == index->savedPaths);
  return 0;
}
