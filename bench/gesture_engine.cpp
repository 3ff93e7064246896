#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "device/gesture/gesture_engine.h"

namespace {

using tavrin::GestureEngine;
using tavrin::Point;

// One touch frame of a trace: the fingers now on the surface and the time.
struct Frame {
  std::vector<Point> touches;
  double time = 0;
};

// Two seconds of a 120 Hz touch surface: `n` fingers on a circle whose
// centre moves by (dx, dy) and whose radius grows by `dr` every frame, then
// every finger lifted.
std::vector<Frame> trace(int n, double dx, double dy, double dr) {
  std::vector<Frame> frames;
  const int count = 240;
  for (int i = 0; i <= count; ++i) {
    Frame frame;
    frame.time = i / 120.0;
    const double radius = 40 + dr * i;
    for (int f = 0; f < n; ++f) {
      const double angle = 2 * M_PI * f / n;
      frame.touches.push_back({300 + dx * i + (n > 1 ? radius * std::cos(angle) : 0),
                               300 + dy * i + (n > 1 ? radius * std::sin(angle) : 0)});
    }
    frames.push_back(std::move(frame));
  }
  frames.push_back({{}, (count + 1) / 120.0});
  return frames;
}

void replay(benchmark::State& state, const std::vector<Frame>& frames) {
  GestureEngine engine;
  double offset = 0;
  int64_t calls = 0;
  size_t events = 0;
  for (auto _ : state) {
    for (const auto& frame : frames) {
      auto produced = engine.update(frame.touches, offset + frame.time);
      events += produced.size();
      benchmark::DoNotOptimize(produced);
    }
    offset += 10;  // the next gesture starts well after this one
    calls += static_cast<int64_t>(frames.size());
  }
  state.SetItemsProcessed(calls);
  state.counters["events/call"] = static_cast<double>(events) / static_cast<double>(calls);
}

// One finger moving the pointer at 240 points/s.
void BM_GesturePointer(benchmark::State& state) { replay(state, trace(1, 2, 1, 0)); }
// Two fingers scrolling: a move every frame, the release window pruned all along.
void BM_GestureScroll(benchmark::State& state) { replay(state, trace(2, 0, 3, 0)); }
// Two fingers spreading: a pinch event every frame.
void BM_GesturePinch(benchmark::State& state) { replay(state, trace(2, 0, 0, 0.5)); }
// Three fingers swiping left: one switch, then nothing more to do.
void BM_GestureSwipe(benchmark::State& state) { replay(state, trace(3, -2, 0, 0)); }
// Four fingers closing: the hand pinch test on every frame until it fires.
void BM_GestureHandPinch(benchmark::State& state) { replay(state, trace(4, 0, 0, -0.1)); }

BENCHMARK(BM_GesturePointer);
BENCHMARK(BM_GestureScroll);
BENCHMARK(BM_GesturePinch);
BENCHMARK(BM_GestureSwipe);
BENCHMARK(BM_GestureHandPinch);

}  // namespace

BENCHMARK_MAIN();
