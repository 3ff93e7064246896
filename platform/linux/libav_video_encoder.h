#pragma once

#include <memory>
#include <string>

#include "core/clock.h"
#include "platform/video_encoder.h"

namespace platform::linux {

// Tuning of the libx264 sessions. The defaults are what the host streams with.
struct LibavEncoderOptions {
  // x264 speed preset. Screen content at 1080p must encode well inside one
  // frame interval on an ordinary desktop processor.
  std::string preset = "veryfast";
  // Encoder threads; 0 lets the encoder choose from the processor count.
  int threads = 0;
  // VBV buffer in seconds of the average bit rate: bounds how far a burst
  // (a key frame, a scene change) may exceed the average.
  double vbvSeconds = 0.5;
};

// H.264 through libavcodec and libx264: real time (zero-latency tuning, no
// B-frames, no look-ahead), key frames only when asked for (as forced IDRs),
// average bit rate with a VBV bound, BT.709 video-range tags. Each encoder
// runs its pictures on a thread of its own and completes there.
class LibavVideoEncoderFactory final : public VideoEncoderFactory {
 public:
  explicit LibavVideoEncoderFactory(tavrin::ClockPtr clock, LibavEncoderOptions options = {});
  std::shared_ptr<VideoEncoder> make(const EncoderSettings& settings) override;

 private:
  tavrin::ClockPtr clock_;
  LibavEncoderOptions options_;
};

}  // namespace platform::linux
