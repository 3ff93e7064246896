#include <benchmark/benchmark.h>

#include "client/h264_display.h"
#include "platform/linux/libav_video_renderer.h"
#include "tests/support/encoded_stream.h"

namespace {

// The device's whole display path (format reuse, sample, libavcodec decode on
// one thread) over a 1080p screen stream from the host's own encoder.
void BM_Decode1080p(benchmark::State& state) {
  static const auto frames = tavrin::test::encodeStream(1920, 1080, 120);
  tavrin::client::H264Display display(platform::linux::LibavVideoRendererFactory().make());
  int64_t shown = 0;
  for (auto _ : state) {
    // Each pass starts over at the stream's key frame.
    display.reset();
    for (const auto& frame : frames) display.enqueue(frame);
    shown += static_cast<int64_t>(frames.size());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
