// The shelf connection's fetchFile: a file on the host kit's shelf received
// over loopback into a file in a temporary folder, piece by piece, with the
// process's resident memory along the way. The shelf's file is sparse; both
// files go with the temporary folder. TAVRIN_BENCH_BYTES sets the file's size
// (default 1 GiB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <utility>

#include "client/shelf_connection.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "hostkit/api/shelf_access.h"
#include "hostkit/host_kit.h"
#include "hostkit/session/token_store.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/environment.h"
#include "tests/support/loopback_kit.h"
#include "tests/support/process_status.h"

namespace {

using tavrin::test::statusKiB;

void BM_FetchFileOverLoopback(benchmark::State& state) {
  const char* wanted = std::getenv("TAVRIN_BENCH_BYTES");
  const int64_t size = wanted ? std::atoll(wanted) : (int64_t(1) << 30);
  tavrin::test::LoopbackKit loopback;
  auto& home = loopback.home;
  auto& kit = loopback.kit;
  auto& pool = loopback.pool;
  if (loopback.port == 0) return state.SkipWithError("the host did not start");

  // A sparse file, moved onto the shelf.
  const auto source = home.root() / "big.bin";
  std::ofstream(source).close();
  std::filesystem::resize_file(source, std::uintmax_t(size));
  const auto item = kit->shelfAccess()->putFile(source, "big.bin", "bench", "phone", true);
  if (!item) return state.SkipWithError("the file was not kept");

  auto main = tavrin::AsioQueue::make(pool, "main");
  auto dialer = std::make_shared<platform::linux::BeastDialer>(pool);
  std::shared_ptr<tavrin::client::ShelfConnection> connection;
  auto live = std::make_shared<std::promise<void>>();
  main->post([&, live] {
    connection =
        tavrin::client::ShelfConnection::make({main, std::make_shared<tavrin::SystemClock>(), dialer},
                                              tavrin::ConnectionTarget{"127.0.0.1", loopback.port, loopback.token});
    connection->onShelf = [live, told = std::make_shared<bool>(false)](const std::string&,
                                                                       const std::vector<tavrin::ShelfItem>&) {
      if (!std::exchange(*told, true)) live->set_value();
    };
    connection->start();
  });
  live->get_future().wait();

  const auto target = home.root() / "fetched.bin";
  for (auto _ : state) {
    std::filesystem::remove(target);
    const long before = statusKiB("VmRSS:");
    auto most = std::make_shared<long>(before);
    auto done = std::make_shared<std::promise<bool>>();
    const auto start = std::chrono::steady_clock::now();
    main->post([&, most, done] {
      int64_t pieces = 0;
      connection->fetchFile(
          item->id, target,
          [most, pieces](int64_t, int64_t) mutable {
            if (++pieces % 1024 == 0) *most = std::max(*most, statusKiB("VmRSS:"));
          },
          [done](bool ok) { done->set_value(ok); });
    });
    const bool ok = done->get_future().get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok || std::filesystem::file_size(target) != std::uintmax_t(size))
      return state.SkipWithError("the file did not arrive whole");
    state.counters["MB_per_s"] = double(size) / 1e6 / seconds;
    state.counters["rss_growth_KiB"] = double(std::max(*most, statusKiB("VmRSS:")) - before);
    state.counters["peak_rss_MiB"] = double(statusKiB("VmHWM:")) / 1024.0;
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove(target);

  std::promise<void> stopped;
  main->post([&] {
    connection->stop();
    connection.reset();
    stopped.set_value();
  });
  stopped.get_future().wait();
}
BENCHMARK(BM_FetchFileOverLoopback)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
