#include <benchmark/benchmark.h>

#include <atomic>

#include "core/asio_queue.h"
#include "core/manual_queue.h"

// Cost of posting work to a serial queue and having it run.
static void BM_AsioQueuePost(benchmark::State& state) {
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto queue = tavrin::AsioQueue::make(pool, "tavrin.bench");
  std::atomic<int64_t> done{0};
  int64_t posted = 0;
  for (auto _ : state) {
    queue->post([&] { done.fetch_add(1, std::memory_order_relaxed); });
    ++posted;
  }
  while (done.load() < posted) {
  }
  state.SetItemsProcessed(posted);
}
BENCHMARK(BM_AsioQueuePost);

static void BM_ManualQueueAdvance(benchmark::State& state) {
  auto queue = tavrin::ManualQueue::make();
  int64_t runs = 0;
  for (auto _ : state) {
    queue->postAfter(0.001, [&] { ++runs; });
    queue->advance(0.001);
  }
  state.SetItemsProcessed(runs);
}
BENCHMARK(BM_ManualQueueAdvance);

BENCHMARK_MAIN();
