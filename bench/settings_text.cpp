// Reading the settings file at start: a file of n keys read in time linear
// in n (the complexity fit should say O(N)), up to the largest file the
// bound lets in (80,000 short keys); beside it a file over the bound, which
// costs only the read that finds it too large, and the whole load of a real
// defaults file of 80,000 keys.
//   build/bench/bench_settings_text
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "core/settings_text.h"
#include "platform/linux/file_defaults.h"
#include "tests/support/temp_home.h"

namespace {

std::string settingsOf(int64_t keys) {
  std::string text = "{";
  for (int64_t i = 0; i < keys; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i % 10);
  return text + "}";
}

void readKeys(benchmark::State& state) {
  const auto text = settingsOf(state.range(0));
  for (auto _ : state) {
    auto read = tavrin::SettingsText::read(text);
    benchmark::DoNotOptimize(read);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(readKeys)->RangeMultiplier(2)->Range(10000, 80000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void loadDefaults(benchmark::State& state) {
  tavrin::test::TempHome home;
  const auto file = home.paths().defaultsFile();
  std::filesystem::create_directories(file.parent_path());
  const auto text = settingsOf(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove(file.string() + ".unreadable", ignored);
    std::ofstream(file, std::ios::trunc) << text;
    state.ResumeTiming();
    platform::linux::FileDefaults defaults(file);
    benchmark::DoNotOptimize(defaults.stored("k1"));
  }
}
// 80,000 keys fit the bound; 320,000 do not and are set aside.
BENCHMARK(loadDefaults)->Arg(80000)->Arg(320000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
