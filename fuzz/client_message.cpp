// Device-to-host control messages and the host description: whatever a peer
// sends, decoding gives a value or nothing, and a value survives writing and
// reading back unchanged.
#include <cstdint>
#include <string_view>

#include "core/client_message.h"
#include "core/host_info.h"
#include "core/wire_coding.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto message = tavrin::ClientMessage::decode(text)) {
    // Parsed doubles are finite and parsed strings are UTF-8, so writing
    // cannot fail.
    const auto written = message->encode();
    FUZZ_CHECK(written.has_value());
    FUZZ_CHECK(tavrin::ClientMessage::decode(*written) == message);
  }

  if (const auto info = tavrin::wire::decode<tavrin::HostInfo>(text)) {
    const auto written = tavrin::wire::encode(*info);
    FUZZ_CHECK(written.has_value());
    FUZZ_CHECK(tavrin::wire::decode<tavrin::HostInfo>(*written) == info);
  }
  return 0;
}
