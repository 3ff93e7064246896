// The clipboard window's model over 50 items of this machine and 450 of
// nine other hosts (a tenth of them repeating another list's content, a
// few expiring): one reload, one merge of the rows and one list of the
// shown rows each take 5 ms or less.
//   build/bench/bench_shelf_panel
// Measured on a shared machine under load: reload 3.0 ms, rows 0.43 ms,
// shown 0.49 ms.
#include <benchmark/benchmark.h>

#include "tests/app/shelf_window/shelf_panel_test_kit.h"

namespace {

using qel::app::ShelfPanelModel;
using qel::app::testing::listed;
using tavrin::ShelfItem;

struct Panel : qel::app::testing::PanelKit {
  Panel() {
    const double t = now();
    for (int n = 0; n < 50; ++n) {
      auto item = listed("own-" + std::to_string(n), t - n * 7, "print-" + std::to_string(n),
                         n % 5 == 0 ? ShelfItem::Kind::file : ShelfItem::Kind::text, n % 3 ? "mac" : "phone");
      if (n % 10 == 0) item.expires = t + 60;
      shelf->items.push_back(std::move(item));
    }
    for (int host = 0; host < 9; ++host) {
      qel::api::PeerShelf remote{
          std::string(32, static_cast<char>('a' + host)), "Host " + std::to_string(host), host % 2 == 0, {}};
      for (int n = 0; n < 50; ++n) {
        // Every tenth entry repeats a content listed before.
        const auto print =
            n % 10 == 0 ? "print-" + std::to_string(n) : "print-" + std::to_string(host * 100 + n + 1000);
        remote.items.push_back(listed("item-" + std::to_string(n), t - host - n * 11, print,
                                      n % 4 == 0 ? ShelfItem::Kind::image : ShelfItem::Kind::text));
      }
      peers->remotes.push_back(std::move(remote));
    }
    model = make();
  }
  std::shared_ptr<ShelfPanelModel> model;
};

void BM_Reload(benchmark::State& state) {
  Panel panel;
  for (auto _ : state) panel.model->reload();
}
BENCHMARK(BM_Reload)->Unit(benchmark::kMicrosecond);

void BM_Rows(benchmark::State& state) {
  Panel panel;
  for (auto _ : state) benchmark::DoNotOptimize(panel.model->rows());
}
BENCHMARK(BM_Rows)->Unit(benchmark::kMicrosecond);

void BM_Shown(benchmark::State& state) {
  Panel panel;
  for (auto _ : state) benchmark::DoNotOptimize(panel.model->shown());
}
BENCHMARK(BM_Shown)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
