// Picture pieces: a piece writes back byte for byte.
#include "core/clip_chunk.h"
#include "fuzz/frame_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::checkFrame<tavrin::ClipChunk>(data, size, true);
  return 0;
}
