// The shelf service: encoding the list of 200 items, and a file fetched from
// the host kit over loopback by a plain WebSocket client (61,440-byte pieces,
// at most 8 frames ahead), with the process's resident memory along the way.
// TAVRIN_BENCH_BYTES sets the file's size (default 1 GiB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include "core/asio_queue.h"
#include "core/client_message.h"
#include "core/clock.h"
#include "core/file_chunk.h"
#include "core/server_message.h"
#include "hostkit/api/shelf_access.h"
#include "hostkit/host_kit.h"
#include "hostkit/session/token_store.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/environment.h"
#include "tests/support/loopback_device.h"
#include "tests/support/loopback_kit.h"
#include "tests/support/process_status.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

namespace {

using tavrin::ServerMessage;

void BM_ShelfList200(benchmark::State& state) {
  ServerMessage::Shelf shelf{"Studio", {}, "0123456789abcdef0123456789abcdef"};
  for (int i = 0; i < 200; ++i)
    shelf.items.push_back(tavrin::test::shelfItem(i, 1'800'000'000.0 - i, tavrin::ShelfItem::Kind(i % 3), 1000 + i));
  const ServerMessage message(shelf);
  for (auto _ : state) benchmark::DoNotOptimize(message.encode());
}
BENCHMARK(BM_ShelfList200)->Unit(benchmark::kMicrosecond);

void BM_FetchOverLoopback(benchmark::State& state) {
  const char* wanted = std::getenv("TAVRIN_BENCH_BYTES");
  const int64_t size = wanted ? std::atoll(wanted) : (int64_t(1) << 30);
  tavrin::test::LoopbackKit loopback;
  auto& home = loopback.home;
  auto& kit = loopback.kit;
  const uint16_t port = loopback.port;
  const std::string token = loopback.token;
  if (port == 0) return state.SkipWithError("the host did not start");

  // The file, written once and moved onto the shelf.
  const auto source = home.root() / "big.bin";
  {
    std::vector<char> block(1 << 20, 'x');
    std::ofstream out(source, std::ios::binary);
    for (int64_t left = size; left > 0; left -= int64_t(block.size()))
      out.write(block.data(), std::streamsize(std::min<int64_t>(left, int64_t(block.size()))));
  }
  const auto item = kit->shelfAccess()->putFile(source, "big.bin", "bench", "phone", true);
  if (!item) return state.SkipWithError("the file was not kept");

  for (auto _ : state) {
    tavrin::test::Device device;
    if (!device.connect("127.0.0.1", port)) return state.SkipWithError("no connection");
    device.sendText(*tavrin::ClientMessage(tavrin::ClientMessage::ShelfHello{token}).encode());
    device.read();  // the list
    const long before = tavrin::test::statusKiB("VmRSS:");
    long most = before;
    const auto start = std::chrono::steady_clock::now();
    device.sendText(*tavrin::ClientMessage(tavrin::ClientMessage::ShelfFetch{item->id}).encode());
    device.read();  // shelfFile
    const uint32_t count = tavrin::FileChunk::countFor(size);
    int64_t received = 0;
    for (uint32_t i = 0; i < count; ++i) {
      auto piece = device.read();
      if (!std::holds_alternative<std::string>(piece)) return state.SkipWithError("connection lost");
      received += int64_t(std::get<std::string>(piece).size()) - int64_t(tavrin::FileChunk::headerBytes);
      if (i % 1024 == 0) most = std::max(most, tavrin::test::statusKiB("VmRSS:"));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["MB_per_s"] = double(received) / 1e6 / seconds;
    state.counters["rss_growth_KiB"] = double(most - before);
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_FetchOverLoopback)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
