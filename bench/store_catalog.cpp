#include <benchmark/benchmark.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/layouts/store_catalog.h"
#include "device/layouts/store_starter.h"

namespace {

using tavrin::StoreCatalog;
using tavrin::StoreItem;

// A catalogue of 1,000 items as a store server might send it: half skins,
// half blank-sheet keyboards of 20 key and pointing parts, over a few dates,
// as compact JSON.
tavrin::Bytes bigCatalogue() {
  const auto& starter = tavrin::StoreStarter::catalog();
  const StoreItem& skin = starter.items[0];
  const StoreItem& keyboard = starter.items[7];  // 13 parts
  StoreCatalog catalog;
  for (int i = 0; i < 1000; ++i) {
    StoreItem item = i % 2 == 0 ? skin : keyboard;
    item.id = "item." + std::to_string(i);
    item.added = "2026-11-" + std::to_string(10 + i % 20);
    item.revision = 1 + i % 3;
    item.minVersion = "1." + std::to_string(i % 12);
    if (item.layout) {
      auto& parts = item.layout->parts;
      while (parts.size() < 20) parts.push_back(parts[parts.size() % 13]);
    }
    catalog.items.push_back(std::move(item));
  }
  const auto indented = *catalog.encoded();
  const std::string compact = tavrin::wire::Json::parse(indented.begin(), indented.end()).dump();
  return tavrin::Bytes(compact.begin(), compact.end());
}

// Reading the catalogue with `decode` and merging it with the starter one.
void readAndMerge(benchmark::State& state, std::optional<StoreCatalog> (*decode)(std::span<const uint8_t>)) {
  const auto bytes = bigCatalogue();
  const auto& starter = tavrin::StoreStarter::catalog();
  for (auto _ : state) {
    auto catalog = decode(bytes);
    auto items = StoreCatalog::merged({starter, std::move(*catalog)}, "1.10");
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// As the store does when a catalogue arrives (the mark is 20 ms).
void decodeAndMerge(benchmark::State& state) { readAndMerge(state, &StoreCatalog::decode); }
BENCHMARK(decodeAndMerge)->Unit(benchmark::kMillisecond);

// Through a parsed tree of each item, the reader the streaming one replaced:
// the ratio of the two, measured in one run, holds under load.
void decodeAndMergeTree(benchmark::State& state) { readAndMerge(state, &StoreCatalog::decodeTree); }
BENCHMARK(decodeAndMergeTree)->Unit(benchmark::kMillisecond);

// The starter catalogue written and read back.
void starterRoundTrip(benchmark::State& state) {
  const auto& starter = tavrin::StoreStarter::catalog();
  for (auto _ : state) {
    auto catalog = StoreCatalog::decode(*starter.encoded());
    benchmark::DoNotOptimize(catalog->items.data());
  }
}
BENCHMARK(starterRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
