// The desktop widget's feed and copy links: a feed file and a link come
// from outside the program that reads them. Input: a feed text; the same
// bytes are also tried as a copy link.
#include <cstdint>
#include <string_view>

#include "core/text.h"
#include "core/widget_snapshot.h"
#include "fuzz/fuzz_check.h"

using tavrin::WidgetSnapshot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto feed = WidgetSnapshot::decode(input)) {
    // Whatever reads also writes, and the writing reads back the same.
    bool finite = true;
    for (const auto& row : feed->rows) {
      finite = finite && row.at == row.at;
      (void)WidgetSnapshot::age(row.at, 1'800'000'000);
      if (const auto name = WidgetSnapshot::thumbName(row.id)) FUZZ_CHECK(name->find('/') == std::string::npos);
    }
    const auto encoded = feed->encode();
    FUZZ_CHECK(encoded.has_value() == finite);
    if (encoded) FUZZ_CHECK(WidgetSnapshot::decode(*encoded) == feed);
  }

  if (const auto id = WidgetSnapshot::copyID(input)) {
    FUZZ_CHECK(!id->empty() && tavrin::text::graphemeCount(*id) <= WidgetSnapshot::maxIDLength);
    FUZZ_CHECK(WidgetSnapshot::copyID(WidgetSnapshot::copyURL(*id)) == id);
  }
  return 0;
}
