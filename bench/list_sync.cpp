#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/list_sync.h"
#include "core/sync/memory_cloud.h"
#include "platform/fake/defaults.h"

namespace {

using tavrin::Date;
using tavrin::SyncedMachine;
using tavrin::Uuid;

Uuid idOf(int n) {
  Uuid id;
  id.bytes[0] = 0xB0;
  for (int i = 0; i < 4; ++i) id.bytes[15 - i] = static_cast<uint8_t>(n >> (8 * i));
  return id;
}

SyncedMachine machine(int n) {
  return SyncedMachine{idOf(n),
                       "Machine " + std::to_string(n),
                       tavrin::HostOS::mac,
                       tavrin::ConnectionMode::automatic,
                       "host-" + std::to_string(n) + ".example.ts.net",
                       5290,
                       5900,
                       std::nullopt,
                       true,
                       n,
                       false,
                       std::nullopt};
}

// One device's sync of `count` machines while 1 % of them changed here and
// another 1 % changed on another device since the last call.
void reconcile(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int changed = count / 100;
  auto cloud = std::make_shared<tavrin::MemoryCloud>();
  double now = 0;
  tavrin::client::ListSync here(cloud, std::make_shared<platform::fake::Defaults>(), "mirror",
                                [&] { return Date{now}; });
  tavrin::client::ListSync there(cloud, std::make_shared<platform::fake::Defaults>(), "mirror",
                                 [&] { return Date{now}; });
  std::vector<SyncedMachine> machines;
  for (int n = 0; n < count; ++n) machines.push_back(machine(n));
  here.reconcile(machines, {});
  auto elsewhere = machines;
  there.reconcile(elsewhere, {});

  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    now += 1;
    for (int i = 0; i < changed; ++i) {
      machines[static_cast<size_t>((i * 2) % count)].name = "here " + std::to_string(round);
      elsewhere[static_cast<size_t>((i * 2 + 1) % count)].name = "there " + std::to_string(round);
    }
    there.reconcile(elsewhere, {});
    now += 1;
    state.ResumeTiming();

    auto changes = here.reconcile(machines, {});

    state.PauseTiming();
    if (changes.machines.size() != static_cast<size_t>(changed)) state.SkipWithError("unexpected changes");
    for (const auto& m : changes.machines) machines[static_cast<size_t>(m.order)] = m;
    there.reconcile(elsewhere, {});  // takes this device's changes
    elsewhere = machines;
    state.ResumeTiming();
  }
}

BENCHMARK(reconcile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
