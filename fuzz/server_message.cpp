// Host-to-device control messages, as the device and another host's shelf
// connection read them.
#include <cstdint>
#include <string_view>

#include "core/server_message.h"
#include "fuzz/json_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::checkRoundTrip<tavrin::ServerMessage>(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
