// Store catalogues as they arrive from elsewhere: any bytes give a catalogue
// or nothing, a catalogue writes back to bytes that read as the same
// catalogue, and merging it cannot fail.
#include <cstdint>
#include <optional>
#include <span>

#include "device/layouts/store_catalog.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavrin::StoreCatalog;
  const auto catalog = StoreCatalog::decode(std::span<const uint8_t>(data, size));
  if (!catalog) return 0;
  // Parsed numbers are finite and parsed strings UTF-8, so writing succeeds.
  const auto written = catalog->encoded();
  FUZZ_CHECK(written.has_value());
  FUZZ_CHECK(StoreCatalog::decode(*written) == catalog);

  const auto merged = StoreCatalog::merged({*catalog, *catalog}, "1.2");
  FUZZ_CHECK(merged.size() <= catalog->items.size());
  for (const auto& item : catalog->items) {
    if (item.minVersion) {
      const int order = StoreCatalog::compare(*item.minVersion, item.added);
      FUZZ_CHECK(order == -StoreCatalog::compare(item.added, *item.minVersion));
    }
  }
  return 0;
}
