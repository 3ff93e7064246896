// Custom layout lists as the device reads them from its storage: any bytes
// give the layouts that read, and those write back to bytes that read whole
// as the same layouts.
#include <cstdint>
#include <optional>

#include "device/layouts/custom_layout.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavrin::CustomLayout;
  const auto layouts = CustomLayout::decodeList(tavrin::Bytes(data, data + size));
  const auto written = CustomLayout::encodeList(layouts.elements);
  FUZZ_CHECK(written.has_value());
  const auto reread = CustomLayout::decodeList(written);
  FUZZ_CHECK(reread.whole());
  FUZZ_CHECK(reread.elements == layouts.elements);
  return 0;
}
