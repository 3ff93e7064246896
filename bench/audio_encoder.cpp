#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "hostkit/stream/audio_encoder.h"
#include "platform/linux/aac_converter.h"

// Encoding a minute of stereo sound at 128 kbit/s on one core, as the capture
// hands it over: 1024-frame float buffers, of music-like sound and of a pure
// tone (the codec's search differs much between the two). "realtime" is
// seconds of sound encoded per second of work. bench_audio_quality weighs
// the codec's tunings against the sound they give.
namespace {

constexpr double kSeconds = 60;

std::vector<tavrin::AudioBuffer> minuteOfSound(bool tone) {
  const tavrin::AudioFormat format{48000, 2, tavrin::SampleFormat::float32, true};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
  std::vector<tavrin::AudioBuffer> buffers;
  const uint32_t frames = 1024;
  const auto total = uint64_t(kSeconds * format.sampleRate);
  for (uint64_t start = 0; start < total; start += frames) {
    auto buffer = tavrin::AudioBuffer::silence(format, frames);
    auto* samples = reinterpret_cast<float*>(buffer.buffers[0].data());
    for (uint32_t i = 0; i < frames; ++i) {
      const double t = double(start + i) / format.sampleRate;
      // A chord with a slow swell and a little noise: busier than a pure tone.
      const double swell = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.25 * t);
      const double chord = std::sin(2 * std::numbers::pi * 220 * t) + 0.5 * std::sin(2 * std::numbers::pi * 277 * t) +
                           0.3 * std::sin(2 * std::numbers::pi * 3300 * t);
      if (tone) {
        samples[2 * i] = samples[2 * i + 1] = float(0.3 * std::sin(2 * std::numbers::pi * 440 * t));
      } else {
        samples[2 * i] = float(0.25 * swell * chord) + noise(random);
        samples[2 * i + 1] = float(0.25 * swell * chord * 0.8) + noise(random);
      }
    }
    buffers.push_back(std::move(buffer));
  }
  return buffers;
}

void BM_AacMinuteAt128k(benchmark::State& state) {
  static const auto music = minuteOfSound(false);
  static const auto tone = minuteOfSound(true);
  const auto& sound = state.range(0) ? tone : music;
  platform::linux::AacConverterFactory converters;
  size_t bytes = 0;
  for (auto _ : state) {
    auto encoder = qel::AudioEncoder::make(converters, 128);
    for (const auto& buffer : sound) {
      if (auto packet = encoder->encode(buffer)) {
        for (const auto& unit : packet->units) bytes += unit.size();
      }
    }
  }
  state.counters["realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["kbps"] = double(bytes) * 8 / 1000 / (kSeconds * double(state.iterations()));
}
BENCHMARK(BM_AacMinuteAt128k)->ArgName("tone")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
