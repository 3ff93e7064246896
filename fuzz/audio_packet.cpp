// Sound packets: nothing may follow the last unit, so a packet writes back byte for byte.
#include "core/audio_packet.h"
#include "fuzz/frame_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::checkFrame<tavrin::AudioPacket>(data, size, true);
  return 0;
}
