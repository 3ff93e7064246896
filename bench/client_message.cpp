#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/client_message.h"

namespace {

using tavrin::ClientMessage;
using M = tavrin::ClientMessage;

// What a device sends while someone works: mostly pointer moves and scroll
// steps, some keys, a frame acknowledgement per frame and the odd ping.
std::vector<ClientMessage> deviceMix() {
  std::vector<ClientMessage> mix;
  for (int i = 0; i < 20; ++i) {
    mix.push_back(M::Move{1.25 * i, -0.5 * i});
    mix.push_back(M::Ack{static_cast<uint32_t>(1000 + i)});
    if (i % 2 == 0) {
      mix.push_back(
          M::Scroll{0, -3.75 - i, i % 4 == 0 ? tavrin::ScrollPhase::changed : tavrin::ScrollPhase::momentumChanged});
    }
    if (i % 4 == 0) {
      mix.push_back(M::Key{static_cast<uint16_t>(i), true, false, tavrin::Modifiers::command});
      mix.push_back(M::Key{static_cast<uint16_t>(i), false, false, tavrin::Modifiers::command});
    }
  }
  mix.push_back(M::Ping{1718000000.123456});
  return mix;
}

std::vector<std::string> encodedMix() {
  std::vector<std::string> texts;
  for (const auto& message : deviceMix()) texts.push_back(*message.encode());
  return texts;
}

// The host's path for every message: decode, then validate.
template <bool validate>
void decodeMix(benchmark::State& state) {
  const auto texts = encodedMix();
  int64_t decoded = 0;
  for (auto _ : state) {
    for (const auto& text : texts) {
      auto message = ClientMessage::decode(text);
      if (!message) state.SkipWithError("a message did not decode");
      if constexpr (validate) {
        auto checked = message->validated();
        if (!checked) state.SkipWithError("a message did not validate");
        benchmark::DoNotOptimize(checked);
      }
      benchmark::DoNotOptimize(message);
    }
    decoded += static_cast<int64_t>(texts.size());
  }
  state.SetItemsProcessed(decoded);
}

void BM_DecodeDeviceMessages(benchmark::State& state) { decodeMix<false>(state); }
BENCHMARK(BM_DecodeDeviceMessages);

void BM_DecodeAndValidateDeviceMessages(benchmark::State& state) { decodeMix<true>(state); }
BENCHMARK(BM_DecodeAndValidateDeviceMessages);

void BM_EncodeDeviceMessages(benchmark::State& state) {
  const auto messages = deviceMix();
  int64_t encoded = 0;
  for (auto _ : state) {
    for (const auto& message : messages) {
      auto text = message.encode();
      benchmark::DoNotOptimize(text);
    }
    encoded += static_cast<int64_t>(messages.size());
  }
  state.SetItemsProcessed(encoded);
}
BENCHMARK(BM_EncodeDeviceMessages);

}  // namespace

BENCHMARK_MAIN();
