#include <benchmark/benchmark.h>

#include "client/audio_decoder.h"
#include "core/audio/jitter_schedule.h"
#include "platform/linux/libav_aac_decoder.h"
#include "tests/support/aac_tone.h"

namespace {

// One second of sound from the host's own encoder, in packets of three units
// as the host sends them, through the device's decoder. The device needs it
// 200 times faster than real time: one second in 5 ms or less.
void BM_DecodeOneSecond(benchmark::State& state) {
  static const auto tone = tavrin::test::encodeTone(1000, 0.5f, 1.0);
  std::vector<tavrin::AudioPacket> packets;
  for (size_t i = 0; i + 3 <= tone.units.size(); i += 3) {
    tavrin::AudioPacket packet{uint32_t(i / 3), i == 0 ? tone.cookie : tavrin::Bytes{}, {}};
    packet.units.assign(tone.units.begin() + long(i), tone.units.begin() + long(i + 3));
    packets.push_back(std::move(packet));
  }
  const double seconds = double(packets.size() * 3 * 1024) / 48000;
  tavrin::client::AudioDecoder decoder(std::make_shared<platform::linux::LibavAacDecoderFactory>());
  double decoded = 0;
  for (auto _ : state) {
    for (const auto& packet : packets) benchmark::DoNotOptimize(decoder.decode(packet));
    decoded += seconds;
  }
  state.counters["x real time"] = benchmark::Counter(decoded, benchmark::Counter::kIsRate);
  state.counters["ms per second of sound"] = benchmark::Counter(
      decoded, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_DecodeOneSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

// One decision of the jitter schedule, on a stream that follows on.
void BM_JitterSchedulePlace(benchmark::State& state) {
  tavrin::JitterSchedule schedule(48000, 0.45);
  int64_t now = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(schedule.place(1024, now));
    now += 1024;
  }
}
BENCHMARK(BM_JitterSchedulePlace);

}  // namespace

BENCHMARK_MAIN();
