// Shelf item records, as they arrive in another host's shelf list and as the
// shelf index is read from disk: one record or a list of them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/shelf_item.h"
#include "fuzz/json_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::checkRoundTrip<tavrin::ShelfItem>(text);
  fuzz::checkRoundTrip<std::vector<tavrin::ShelfItem>>(text);
  return 0;
}
