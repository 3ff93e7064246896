// File-arrival notices as the phone receives them: a sealed text from the
// push relay, opened with the phone's key; and the record's JSON, which must
// survive sealing and opening.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_notice.h"
#include "core/text.h"
#include "fuzz/json_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A key of the harness's own, never one of a phone.
  static const std::string key = tavrin::base64::encode(tavrin::Bytes(32, 0x42));
  (void)tavrin::FileNotice::open(text, key);

  fuzz::checkRoundTrip<tavrin::FileNotice::Contents>(text);
  if (const auto contents = tavrin::wire::decode<tavrin::FileNotice::Contents>(text)) {
    if (const auto sealed = tavrin::FileNotice::seal(*contents, key)) {
      FUZZ_CHECK(sealed->size() <= tavrin::FileNotice::maxSealed);
      const auto opened = tavrin::FileNotice::open(*sealed, key);
      FUZZ_CHECK(opened.has_value());
      FUZZ_CHECK(opened->count == contents->count && opened->id == contents->id && opened->link == contents->link);
      FUZZ_CHECK(opened->names.size() <= tavrin::FileNotice::maxNames);
    }
  }
  return 0;
}
