// Clipboard pictures: the fingerprint of a picture at the largest clipboard
// size, and fitting a 24-megapixel TIFF under that size.
//
// The codec runs libvips with one worker per picture; run it on one core:
//   taskset -c 2 build/bench/bench_clip_image
#include <benchmark/benchmark.h>

#include "core/clip_fingerprint.h"
#include "core/clip_image.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/picture_fixtures.h"

namespace {

static void BM_FingerprintOfTenMiB(benchmark::State& state) {
  const tavrin::Bytes bytes(tavrin::ClipImage::maxBytes, 0xa5);
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::ClipFingerprint::image(bytes));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_FingerprintOfTenMiB)->Unit(benchmark::kMillisecond);

// 6000 x 4000: a smooth picture fits at full size; random pixels only after
// several smaller sizes.
static void BM_PrepareTIFF24Megapixels(benchmark::State& state) {
  const bool noise = state.range(0) != 0;
  const tavrin::Bytes tiff =
      tavrin::test::makePicture({.type = tavrin::PictureType::tiff, .width = 6000, .height = 4000, .noise = noise});
  const auto codec = platform::linux::VipsImageCodec::make();
  size_t out = 0;
  for (auto _ : state) {
    const auto prepared = tavrin::ClipImage::prepare(tiff, tavrin::ClipImage::maxBytes, *codec);
    if (!prepared) state.SkipWithError("the TIFF was not prepared");
    out = prepared ? prepared->data.size() : 0;
  }
  state.counters["jpeg_bytes"] = double(out);
  state.SetLabel(noise ? "random pixels" : "gradient");
}
BENCHMARK(BM_PrepareTIFF24Megapixels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
