#include <benchmark/benchmark.h>

#include <cstring>

#include "hostkit/stream/mosaic_composer.h"
#include "hostkit/stream/mosaic_layout.h"
#include "hostkit/stream/pointer_drawing.h"

namespace {

using platform::Picture;

platform::PicturePtr grey(int width, int height, uint8_t level) {
  platform::PicturePtr picture = Picture::make(width, height);
  std::memset(picture->data(0), level, static_cast<size_t>(picture->stride(0)) * picture->planeHeight(0));
  std::memset(picture->data(1), 128, static_cast<size_t>(picture->stride(1)) * picture->planeHeight(1));
  return picture;
}

// Two 1920 x 1080 displays side by side, each captured at its tile's size,
// pictures arriving from both in turn: one compose per captured picture.
void BM_ComposeTwoFullHdTiles(benchmark::State& state) {
  const auto layout = qel::MosaicLayout::make({{1, {0, 0, 1920, 1080}}, {2, {1920, 0, 1920, 1080}}}, 1, 3840);
  if (!layout || layout->tiles[0].width != 1920 || layout->tiles[1].height != 1080) {
    state.SkipWithError("unexpected layout");
    return;
  }
  auto pool = qel::PointerDrawing::pool(layout->width, layout->height);
  qel::MosaicComposer composer(*layout, pool);
  const platform::PicturePtr pictures[] = {grey(1920, 1080, 60), grey(1920, 1080, 200)};
  composer.compose(pictures[1], 2);
  unsigned turn = 0;
  for (auto _ : state) {
    const unsigned i = turn++ % 2;
    auto canvas = composer.compose(pictures[i], i + 1);
    if (!canvas) {
      state.SkipWithError("no canvas");
      return;
    }
    benchmark::DoNotOptimize(canvas->data(0));
  }
  const int64_t canvasBytes = int64_t{3840} * 1080 * 3 / 2;
  state.SetBytesProcessed(state.iterations() * canvasBytes);
  // A steady stream must reuse its canvases.
  state.counters["pictures_made"] = static_cast<double>(pool->made());
}
BENCHMARK(BM_ComposeTwoFullHdTiles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
