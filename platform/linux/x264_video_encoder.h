#pragma once

#include <memory>
#include <string>

#include "core/clock.h"
#include "platform/video_encoder.h"

namespace platform::linux {

// Tuning of the libx264 sessions. The defaults are what the host streams with.
struct X264EncoderOptions {
  // x264 speed preset. A 1080p frame must encode in a few milliseconds on an
  // ordinary 8-core desktop processor, well inside one frame interval;
  // "veryfast" takes about 40 % more processor time for little gain on screens.
  std::string preset = "superfast";
  // Encoder threads, each encoding a slice of every picture; 0 chooses from
  // the processor count (sliceThreads).
  int threads = 0;
  // VBV buffer in seconds of the average bit rate: bounds how far a burst
  // (a key frame, a scene change) may exceed the average.
  double vbvSeconds = 0.5;
  // libx264's own settings on top of the preset. Key frames only when the
  // device asks (no periodic or scene-cut ones), no B-frames and no
  // look-ahead, so every picture comes out as soon as it is encoded. No
  // weighted prediction: its analysis of every picture, made for fades, took
  // about a quarter of a 1080p picture's encoding time, while at the same bit
  // rate it made no difference on moving or scrolling screen content and
  // 0.2-0.5 dB on a whole-screen fade (tools/compare-encoder-quality weightp=1).
  std::string x264Params = "keyint=infinite:scenecut=0:open-gop=0:intra-refresh=0:bframes=0:rc-lookahead=0:weightp=0";
};

// H.264 through libx264: real time (zero-latency tuning, no B-frames, no
// look-ahead), key frames only when asked for (as IDRs), average bit rate
// with a VBV bound, BT.709 video-range tags. Each encoder runs its pictures
// on a thread of its own and completes there. libx264 is driven directly,
// not through libavcodec: a host that never plays sound then never pays for
// libavcodec's first use (its codec tables, about 2.5 MB resident for good),
// and each picture's output is copied once instead of twice.
class X264VideoEncoderFactory final : public VideoEncoderFactory {
 public:
  // Slice threads for a machine of that many processors: half of them, at
  // most 4. A picture is cut into as many slices as there are threads, and
  // every slice costs its own synchronisation and a little compression: with
  // libx264's own choice (one per processor) a 1080p picture took about 40 %
  // more processor time than with 4, for no gain in latency on a busy
  // machine. At least 1.
  static int sliceThreads(unsigned processors);

  explicit X264VideoEncoderFactory(tavrin::ClockPtr clock, X264EncoderOptions options = {});
  std::shared_ptr<VideoEncoder> make(const EncoderSettings& settings) override;

 private:
  tavrin::ClockPtr clock_;
  X264EncoderOptions options_;
};

}  // namespace platform::linux
