#include "device/panel/panel_geometry.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

namespace {

namespace PG = tavrin::PanelGeometry;
using tavrin::FoldPreference;
using tavrin::PanelInsets;
using tavrin::PanelMode;
using tavrin::Size;

struct Screen {
  Size size;
  PanelInsets safe;
};

// Phones upright and sideways, a foldable opened, and tablets both ways.
const std::vector<Screen>& screens() {
  static const std::vector<Screen> table{
      {{390, 844}, {47, 0, 34, 0}},  {{844, 390}, {0, 47, 21, 47}},  {{430, 932}, {59, 0, 34, 0}},
      {{673, 841}, {30, 0, 20, 0}},  {{1024, 1366}, {24, 0, 20, 0}}, {{1366, 1024}, {24, 0, 20, 0}},
      {{820, 1180}, {24, 0, 20, 0}}, {{1180, 820}, {24, 0, 20, 0}},
  };
  return table;
}

// One layout per call, cycling through the screens; time is per call.
template <class Layout>
void run(benchmark::State& state, Layout layout) {
  const auto& table = screens();
  size_t i = 0;
  for (auto _ : state) {
    const auto& screen = table[i++ % table.size()];
    auto result = layout(screen.size, screen.safe);
    benchmark::DoNotOptimize(result);
  }
}

void compute(benchmark::State& state) {
  const auto mode = static_cast<PanelMode>(state.range(0));
  run(state, [mode](Size size, PanelInsets safe) {
    return PG::compute(size, safe, 1.6, FoldPreference::automatic, PG::defaultPanelRatio, 1, mode, false);
  });
}
BENCHMARK(compute)->ArgName("mode")->DenseRange(0, 7);

void landscapeInput(benchmark::State& state) {
  run(state,
      [](Size size, PanelInsets safe) { return PG::landscapeInput(size, safe, 1.6, 1, PanelMode::macbook, false); });
}
BENCHMARK(landscapeInput);

void landscapeSide(benchmark::State& state) {
  run(state,
      [](Size size, PanelInsets safe) { return PG::landscapeSide(size, safe, 1.6, true, std::nullopt, false, true); });
}
BENCHMARK(landscapeSide);

void inputOnly(benchmark::State& state) {
  run(state, [](Size size, PanelInsets safe) { return PG::inputOnly(size, safe, 1, PanelMode::macbook, false); });
}
BENCHMARK(inputOnly);

void inputOnlyFolded(benchmark::State& state) {
  run(state, [](Size size, PanelInsets safe) { return PG::inputOnlyFolded(size, safe, 1, PanelMode::macbook); });
}
BENCHMARK(inputOnlyFolded);

void inputOnlySideways(benchmark::State& state) {
  run(state,
      [](Size size, PanelInsets safe) { return PG::inputOnlySideways(size, safe, PanelMode::macbook, false, 0.5); });
}
BENCHMARK(inputOnlySideways);

void inputOnlySplit(benchmark::State& state) {
  run(state, [](Size size, PanelInsets safe) { return PG::inputOnlySplit(size, safe); });
}
BENCHMARK(inputOnlySplit);

// Key size 56 makes the search step down on every screen but the largest.
void padSplit(benchmark::State& state) {
  run(state, [](Size size, PanelInsets safe) {
    return PG::padSplit(size, safe, 1.6, false, tavrin::KeyboardLayoutKind::jis, 56);
  });
}
BENCHMARK(padSplit);

void padFlick(benchmark::State& state) {
  run(state, [](Size size, PanelInsets safe) { return PG::padFlick(size, safe, 1.6, false, 44); });
}
BENCHMARK(padFlick);

void padFloat(benchmark::State& state) {
  run(state, [](Size size, PanelInsets safe) { return PG::padFloat(size, safe, 1.6, false, 56); });
}
BENCHMARK(padFloat);

void floating(benchmark::State& state) {
  run(state, [](Size size, PanelInsets) {
    const auto fraction = PG::fraction({100, 200, 300, 200}, {1024, 1366});
    return PG::floating(fraction, {}, size, PG::floatMinimum);
  });
}
BENCHMARK(floating);

}  // namespace

BENCHMARK_MAIN();
