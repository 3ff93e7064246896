// The shelf index with 1,000 items (ten times what a shelf holds): loading it
// at start (read, decode, sort, sweep) and saving it after a change. A save
// is the encoding plus an atomic replace whose fsync calls dominate; the
// replace is measured with and without them, so the save's cost without the
// fsync is the save minus their difference.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include "core/clock.h"
#include "core/manual_queue.h"
#include "hostkit/shelf/shelf_index.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/atomic_file.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

namespace {

using tavrin::ShelfItem;

constexpr int itemCount = 1000;

// A folder with `itemCount` items: texts with full previews, some pictures and files.
struct Shelf {
  tavrin::test::TempHome home;
  std::filesystem::path folder = home.paths().shelfFolder();
  std::vector<ShelfItem> items;
  tavrin::ClockPtr clock = std::make_shared<tavrin::SystemClock>();
  tavrin::QueuePtr idle = tavrin::ManualQueue::make("idle");

  Shelf() {
    const double now = clock->now();
    for (int n = 0; n < itemCount; ++n) {
      const auto kind = n % 10 == 0   ? ShelfItem::Kind::image
                        : n % 10 == 1 ? ShelfItem::Kind::file
                                      : ShelfItem::Kind::text;
      auto item = tavrin::test::shelfItem(n, now - n, kind, 4096);
      if (kind == ShelfItem::Kind::text) item.preview = std::string(200, 'a' + n % 26);
      if (kind == ShelfItem::Kind::image) item.width = item.height = 1024;
      items.push_back(std::move(item));
    }
    tavrin::test::seedShelf(folder, items);
  }
  std::shared_ptr<qel::ShelfStore> open() const {
    // Limits that keep all of them, so loading writes nothing.
    qel::ShelfStore::Limits limits;
    limits.maxItems = itemCount;
    limits.maxImageBytes = int64_t{1} << 40;
    return std::make_shared<qel::ShelfStore>(
        qel::ShelfStore::Setup{folder, {}, {}, limits, clock, idle, idle, idle, nullptr});
  }
};

void BM_ShelfLoad(benchmark::State& state) {
  Shelf shelf;
  for (auto _ : state) benchmark::DoNotOptimize(shelf.open());
}
BENCHMARK(BM_ShelfLoad)->Unit(benchmark::kMillisecond);

// A pin and an unpin: each prunes and saves the index.
void BM_ShelfSave(benchmark::State& state) {
  Shelf shelf;
  auto store = shelf.open();
  const auto id = shelf.items[5].id;
  bool pinned = false;
  for (auto _ : state) benchmark::DoNotOptimize(store->ledger()->pin(id, pinned = !pinned));
}
BENCHMARK(BM_ShelfSave)->Unit(benchmark::kMillisecond);

void BM_ShelfIndexEncode(benchmark::State& state) {
  Shelf shelf;
  for (auto _ : state) benchmark::DoNotOptimize(qel::ShelfIndex::encode(shelf.items, {}));
}
BENCHMARK(BM_ShelfIndexEncode)->Unit(benchmark::kMillisecond);

void BM_IndexReplaceWithFsync(benchmark::State& state) {
  Shelf shelf;
  const auto text = *qel::ShelfIndex::encode(shelf.items, {});
  for (auto _ : state) benchmark::DoNotOptimize(platform::writeFileAtomically(shelf.folder / "index.json", text, 0600));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_IndexReplaceWithFsync)->Unit(benchmark::kMillisecond);

// The same steps without the two fsync calls.
void BM_IndexReplaceWithoutFsync(benchmark::State& state) {
  Shelf shelf;
  const auto text = *qel::ShelfIndex::encode(shelf.items, {});
  const auto target = shelf.folder / "index.json";
  const auto temporary = shelf.folder / ".index.json.bench0";
  for (auto _ : state) {
    FILE* file = std::fopen(temporary.c_str(), "wbx");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    std::rename(temporary.c_str(), target.c_str());
  }
}
BENCHMARK(BM_IndexReplaceWithoutFsync)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
