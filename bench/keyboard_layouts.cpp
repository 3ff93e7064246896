#include <benchmark/benchmark.h>

#include <optional>

#include "device/keyboard/keyboard_layouts.h"

namespace {

using tavrin::KeyboardLayoutKind;
namespace KL = tavrin::KeyboardLayouts;

enum Shape { whole, folded, inHalves };

// One call of `place` as a panel of the given width lays the keyboard out:
// args are the kind (0 US, 1 JIS), the width in points and the shape.
void place(benchmark::State& state) {
  const auto kind = state.range(0) == 0 ? KeyboardLayoutKind::us : KeyboardLayoutKind::jis;
  const double width = static_cast<double>(state.range(1));
  const auto shape = static_cast<Shape>(state.range(2));
  const tavrin::Size size{width, KL::fullHeight(width)};
  const std::optional<double> splitX = shape == whole ? std::nullopt : std::optional<double>(width / 2);
  const std::optional<double> gap = shape == inHalves ? std::optional<double>(40) : std::nullopt;
  KL::rows(kind);  // built once, outside the timing
  for (auto _ : state) {
    auto keys = KL::place(kind, size, std::nullopt, splitX, gap);
    benchmark::DoNotOptimize(keys.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(place)
    ->ArgNames({"kind", "width", "shape"})
    ->ArgsProduct({{0, 1}, {390, 844, 1366}, {whole, folded, inHalves}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
