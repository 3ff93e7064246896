// A picture's way onto the shelf without the disk: preparing it, its pixel
// size, its fingerprint and its thumbnail, for a photo and a screenshot of
// about 10 MiB each (random pixels, so neither compresses away); and the
// search for a pairing code in pictures from a full-HD screen to the largest
// the codec decodes, with how much the process's peak resident size grew
// while it searched ("peakMiB").
//
// The codec runs libvips with one worker per picture; run it on one core:
//   taskset -c 2 build/bench/bench_shelf_intake
// The photo should take 150 ms or less. The time column is the wall clock;
// the CPU column counts every thread of the process (libvips works on its
// own threads), which is what one core quiet but for this would take.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>

#include "core/clip_image.h"
#include "core/shelf_print.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/process_status.h"

namespace {

// A noisy picture of `type` as close under 10 MiB as a few tries get.
tavrin::Bytes nearTenMiB(tavrin::PictureType type, int width) {
  constexpr double target = 0.97 * double(tavrin::ClipImage::maxBytes);
  tavrin::Bytes bytes;
  for (int attempt = 0; attempt < 4; ++attempt) {
    bytes = tavrin::test::makePictureHere({.type = type, .width = width, .height = width * 3 / 4, .noise = true});
    const double ratio = target / double(bytes.size());
    if (ratio >= 1 && ratio < 1.03) break;
    width = int(width * std::sqrt(ratio));
  }
  while (bytes.size() > tavrin::ClipImage::maxBytes) {
    width = width * 19 / 20;
    bytes = tavrin::test::makePictureHere({.type = type, .width = width, .height = width * 3 / 4, .noise = true});
  }
  return bytes;
}

void intake(benchmark::State& state, tavrin::PictureType type, int width) {
  const auto bytes = nearTenMiB(type, width);
  const auto codec = platform::linux::VipsImageCodec::make();
  for (auto _ : state) {
    const auto prepared = tavrin::ClipImage::prepare(bytes, tavrin::ClipImage::maxBytes, *codec);
    if (!prepared) {
      state.SkipWithError("the picture was not prepared");
      break;
    }
    const auto size = qel::ShelfIntake::pixelSize(*codec, prepared->data);
    benchmark::DoNotOptimize(tavrin::ShelfPrint::image(prepared->data));
    const auto thumb = qel::ShelfExport::makeThumbnail(*codec, prepared->data);
    if (!size || !thumb) state.SkipWithError("no size or no thumbnail");
  }
  const auto header = codec->header(bytes);
  state.counters["MiB"] = double(bytes.size()) / 1048576;
  state.counters["megapixels"] = header ? double(*header->width * *header->height) / 1e6 : 0;
}

void BM_IntakeJPEGPhoto(benchmark::State& state) { intake(state, tavrin::PictureType::jpeg, 3000); }
BENCHMARK(BM_IntakeJPEGPhoto)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_IntakePNGScreenshot(benchmark::State& state) { intake(state, tavrin::PictureType::png, 2000); }
BENCHMARK(BM_IntakePNGScreenshot)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The process's peak resident size in KiB, from now on.
long peakFromNowKiB() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return tavrin::test::statusKiB("VmHWM:");
}

// Random pixels are the costliest for the code search: edges everywhere.
void codeSearch(benchmark::State& state, int width, int height, bool noise) {
  const auto bytes = tavrin::test::makePictureHere(
      {.type = tavrin::PictureType::png, .width = width, .height = height, .noise = noise});
  const auto codec = platform::linux::VipsImageCodec::make();
  const long before = peakFromNowKiB();
  for (auto _ : state) benchmark::DoNotOptimize(codec->qrCodes(bytes, qel::ShelfIntake::maxCodePixels));
  state.counters["peakMiB"] = double(tavrin::test::statusKiB("VmHWM:") - before) / 1024;
  state.counters["megapixels"] = double(width) * height / 1e6;
}

void BM_CodeSearchFullHD(benchmark::State& state) { codeSearch(state, 1920, 1080, true); }
BENCHMARK(BM_CodeSearchFullHD)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
void BM_CodeSearch4K(benchmark::State& state) { codeSearch(state, 3840, 2160, true); }
BENCHMARK(BM_CodeSearch4K)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
void BM_CodeSearch8K(benchmark::State& state) { codeSearch(state, 7680, 4320, true); }
BENCHMARK(BM_CodeSearch8K)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// The largest picture decoded (2^28 pixels), a gradient.
void BM_CodeSearchLargest(benchmark::State& state) { codeSearch(state, 16384, 16384, false); }
BENCHMARK(BM_CodeSearchLargest)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
