// Time per frame of the H.264 encoder on moving screen content, and of the
// pointer overlay. Besides the Google Benchmark programs, two modes serve
// tools/bench-encoder-vs-ffmpeg:
//   --write-frames=PATH --size=WxH --count=N [--distinct=D]   raw NV12 frames for the ffmpeg tool;
//       D different pictures over and over (90; 1 is a screen that never changes)
//   --encode-file=PATH --size=WxH --count=N --mbps=M [--preset=P]   our encoder over those frames,
//       with the processor time of the whole process per frame
// and --print-settings, the host's libx264 settings as name=value lines
// (tools/lib/host-encoder.sh reads them to give ffmpeg the same).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/process_time.h"
#include "core/manual_queue.h"
#include "hostkit/stream/pointer_drawing.h"
#include "platform/linux/x264_video_encoder.h"
#include "tests/support/moving_picture.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::PicturePtr;

constexpr int kDistinctFrames = 90;

std::vector<PicturePtr> movingFrames(int width, int height, int count) {
  std::vector<PicturePtr> frames;
  for (int i = 0; i < count; ++i) {
    PicturePtr picture = platform::Picture::make(width, height);
    tavrin::test::paintMovingPicture(*picture, i);
    frames.push_back(std::move(picture));
  }
  return frames;
}

// Encodes pictures one at a time, as the pipeline does, with presentation
// times 1/30 s apart.
class Encoding {
 public:
  Encoding(int width, int height, double mbps, platform::linux::X264EncoderOptions options = {})
      : timeline_(tavrin::ManualTimeline::make(0)),
        factory_(std::make_shared<tavrin::ManualClock>(timeline_), std::move(options)),
        encoder_(factory_.make({width, height, mbps, 30})) {}

  bool ok() const { return encoder_ != nullptr; }

  // Seconds for one picture, from handing it over to its completion; the
  // encoded bytes are added to `bytes`.
  double encode(const PicturePtr& picture, bool key, size_t& bytes) {
    const auto start = Clock::now();
    {
      std::lock_guard lock(mutex_);
      done_ = false;
    }
    encoder_->encode(picture, key, [this](platform::EncodeOutcome outcome) {
      std::lock_guard lock(mutex_);
      if (auto* frame = std::get_if<platform::EncodedFrame>(&outcome)) size_ = frame->payload.size();
      done_ = true;
      wake_.notify_all();
    });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return done_; });
    bytes += size_;
    timeline_->advance(1.0 / 30);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  std::shared_ptr<tavrin::ManualTimeline> timeline_;
  platform::linux::X264VideoEncoderFactory factory_;
  std::shared_ptr<platform::VideoEncoder> encoder_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  size_t size_ = 0;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(std::min<double>(values.size() - 1, p * (values.size() - 1) + 0.5));
  return values[index];
}

void BM_EncodeMovingContent(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const double mbps = static_cast<double>(state.range(2));
  const auto frames = movingFrames(width, height, kDistinctFrames);
  Encoding encoding(width, height, mbps);
  if (!encoding.ok()) {
    state.SkipWithError("no encoder");
    return;
  }
  std::vector<double> times;
  size_t bytes = 0;
  size_t index = 0;
  for (auto _ : state) {
    const double seconds = encoding.encode(frames[index % frames.size()], index == 0, bytes);
    state.SetIterationTime(seconds);
    times.push_back(seconds);
    ++index;
  }
  state.counters["median_ms"] = percentile(times, 0.5) * 1000;
  state.counters["p99_ms"] = percentile(times, 0.99) * 1000;
  state.counters["kbit_per_frame"] = static_cast<double>(bytes) * 8 / 1000 / static_cast<double>(index);
}
BENCHMARK(BM_EncodeMovingContent)
    ->Args({1920, 1080, 6})
    ->Args({1920, 1080, 15})
    ->Args({2560, 1440, 6})
    ->Args({2560, 1440, 15})
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The pointer overlay's share of a frame: a pooled copy plus the blend.
void BM_PointerCopyAndBlend(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto frames = movingFrames(width, height, 1);
  auto pool = qel::PointerDrawing::pool(width, height);
  qel::PointerShape shape{48, 48, std::vector<uint8_t>(48 * 48 * 4, 200), 0, 0};
  int x = 0;
  for (auto _ : state) {
    auto copy = qel::PointerDrawing::copy(*frames[0], *pool);
    qel::PointerDrawing::draw(shape, {true, x, 300}, *copy);
    x = (x + 7) % width;
    benchmark::DoNotOptimize(copy->data(0));
  }
  // Pictures the pool had to make: stays at 1 however many frames ran.
  state.counters["pictures_made"] = static_cast<double>(pool->made());
}
BENCHMARK(BM_PointerCopyAndBlend)->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMicrosecond);

// Reads --name=value from the arguments.
std::string option(int argc, char** argv, const std::string& name, const std::string& fallback = {}) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}

bool parseSize(const std::string& text, int& width, int& height) {
  return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0;
}

// Tightly packed NV12, the layout ffmpeg's rawvideo reader expects.
int writeFrames(const std::string& path, int width, int height, int count, int distinct) {
  std::ofstream out(path, std::ios::binary);
  const auto frames = movingFrames(width, height, std::clamp(std::min(count, distinct), 1, kDistinctFrames));
  for (int i = 0; i < count; ++i) {
    const auto& picture = *frames[static_cast<size_t>(i) % frames.size()];
    for (int plane = 0; plane < platform::Picture::planeCount; ++plane) {
      for (int row = 0; row < picture.planeHeight(plane); ++row) {
        out.write(
            reinterpret_cast<const char*>(picture.data(plane) + static_cast<ptrdiff_t>(row) * picture.stride(plane)),
            picture.rowBytes(plane));
      }
    }
  }
  return out ? 0 : 1;
}

int encodeFile(const std::string& path, int width, int height, int count, double mbps,
               const platform::linux::X264EncoderOptions& options) {
  std::ifstream in(path, std::ios::binary);
  std::vector<PicturePtr> frames;
  for (int i = 0; i < std::min(count, kDistinctFrames); ++i) {
    PicturePtr picture = platform::Picture::make(width, height);
    for (int plane = 0; plane < platform::Picture::planeCount; ++plane) {
      for (int row = 0; row < picture->planeHeight(plane); ++row) {
        in.read(reinterpret_cast<char*>(picture->data(plane) + static_cast<ptrdiff_t>(row) * picture->stride(plane)),
                picture->rowBytes(plane));
      }
    }
    if (!in) return 1;
    frames.push_back(std::move(picture));
  }
  Encoding encoding(width, height, mbps, options);
  if (!encoding.ok()) return 1;
  std::vector<double> times;
  size_t bytes = 0;
  const double cpuStart = tavrin::bench::processSeconds();
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    times.push_back(encoding.encode(frames[static_cast<size_t>(i) % frames.size()], i == 0, bytes));
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = tavrin::bench::processSeconds() - cpuStart;
  std::printf("preset %s frames %d mean_ms %.3f median_ms %.3f p99_ms %.3f kbit_per_frame %.1f cpu_ms_per_frame %.3f\n",
              options.preset.c_str(), count, total / count * 1000, percentile(times, 0.5) * 1000,
              percentile(times, 0.99) * 1000, static_cast<double>(bytes) * 8 / 1000 / count, cpu / count * 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--print-settings") == 0) {
    const platform::linux::X264EncoderOptions options;
    std::printf("preset=%s\nx264_params=%s\nvbv_seconds=%g\n", options.preset.c_str(), options.x264Params.c_str(),
                options.vbvSeconds);
    return 0;
  }
  int width = 1920;
  int height = 1080;
  const std::string size = option(argc, argv, "size", "1920x1080");
  const int count = std::stoi(option(argc, argv, "count", "300"));
  if (const auto path = option(argc, argv, "write-frames"); !path.empty()) {
    if (!parseSize(size, width, height)) return 2;
    return writeFrames(path, width, height, count, std::stoi(option(argc, argv, "distinct", "90")));
  }
  if (const auto path = option(argc, argv, "encode-file"); !path.empty()) {
    if (!parseSize(size, width, height)) return 2;
    platform::linux::X264EncoderOptions options;
    options.preset = option(argc, argv, "preset", options.preset);
    return encodeFile(path, width, height, count, std::stod(option(argc, argv, "mbps", "6")), options);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
