// Video frames: trailing bytes are allowed and only bit 0 of the key byte counts, so the written frame need only read
// back the same.
#include "core/video_frame.h"
#include "fuzz/frame_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::checkFrame<tavrin::VideoFrame>(data, size, false);
  return 0;
}
