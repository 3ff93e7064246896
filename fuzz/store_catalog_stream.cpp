// The store catalogue read from the parser's events against the same reading
// through a tree of each item: any bytes give the same catalogue or nothing
// from both, and the same holds for one item alone.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/wire_stream.h"
#include "device/layouts/store_catalog.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavrin::StoreCatalog;
  const std::span<const uint8_t> bytes(data, size);
  FUZZ_CHECK(StoreCatalog::decode(bytes) == StoreCatalog::decodeTree(bytes));
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(tavrin::wire::decodeStreaming<tavrin::StoreItem>(text) == tavrin::wire::decode<tavrin::StoreItem>(text));
  return 0;
}
