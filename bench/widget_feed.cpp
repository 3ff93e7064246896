// The desktop widget's feed written from a real shelf of seven pictures in
// a temporary home, read through the shared shelf rows: one write of seven
// rows whose thumbnails already exist (the feed file replaced, with its
// fsync; 10 ms or less is the mark), and the first write of fresh rows,
// which read the shelf's seven thumbnails and make the feed's; beside them
// the atomic replace of the feed file alone, the disk's share of a write.
//   build/bench/bench_widget_feed
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/feed/widget_feed.h"
#include "app/shelf_view/shelf_rows.h"
#include "core/manual_queue.h"
#include "core/widget_snapshot.h"
#include "hostkit/kit_doors.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/atomic_file.h"
#include "platform/fake/widget_center.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/temp_home.h"

namespace {

using qel::app::ShelfRows;
using qel::app::WidgetFeed;

struct Shelf {
  tavrin::test::TempHome home;
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("manual", timeline);
  tavrin::OnManualQueue onQueue{*queue};
  std::shared_ptr<tavrin::ManualClock> clock = std::make_shared<tavrin::ManualClock>(timeline);
  std::shared_ptr<platform::ImageCodec> codec = platform::linux::VipsImageCodec::make();
  std::shared_ptr<platform::fake::WidgetCenter> widgets = std::make_shared<platform::fake::WidgetCenter>();
  std::filesystem::path container = home.root() / "container";
  std::shared_ptr<qel::ShelfStore> store;
  std::shared_ptr<ShelfRows> rows;
  std::shared_ptr<WidgetFeed> feed;
  std::vector<std::string> ids;

  Shelf() {
    const auto paths = home.paths();
    store = std::make_shared<qel::ShelfStore>(qel::ShelfStore::Setup{
        paths.shelfFolder(), paths.downloads, paths.temporary, {}, clock, queue, queue, queue, codec});
    for (int i = 0; i < 7; ++i) {
      // Photos of a phone's screen size, each a little different.
      const auto picture = tavrin::test::makePictureHere(
          {.type = tavrin::PictureType::jpeg, .width = 1179 + i, .height = 2556, .noise = true});
      if (auto item = store->intake()->putImage(picture, "Pixel", "phone")) ids.push_back(item->id);
      timeline->advance(1);
    }
    fresh();
  }

  // New shared rows, which hold no thumbnail yet, and a writer over them.
  void fresh() {
    ShelfRows::Services services;
    services.main = services.thumbQueue = services.fileQueue = services.pictureQueue = queue;
    services.clock = clock;
    services.shelf = std::make_shared<qel::KitShelfAccess>(store->parts());
    services.codec = codec;
    rows = ShelfRows::make(std::move(services));
    feed = WidgetFeed::make({queue, queue, clock, rows, codec, widgets, container});
  }

  // One write, with the spacing between writes already past.
  bool write() {
    const int before = widgets->reloads();
    timeline->advance(WidgetFeed::spacing);
    feed->write();
    timeline->runDue();
    return widgets->reloads() == before + 1;
  }
};

void BM_WriteSevenRowsWithThumbnails(benchmark::State& state) {
  Shelf shelf;
  if (shelf.ids.size() != 7 || !shelf.write()) state.SkipWithError("the shelf or its first write failed");
  bool pinned = false;
  for (auto _ : state) {
    // A change of the feed outside the measure: the shelf's own index write.
    state.PauseTiming();
    pinned = !pinned;
    shelf.store->ledger()->pin(shelf.ids[3], pinned);
    shelf.rows->reload();
    state.ResumeTiming();
    if (!shelf.write()) state.SkipWithError("nothing was written");
  }
}
BENCHMARK(BM_WriteSevenRowsWithThumbnails)->Unit(benchmark::kMillisecond);

// The floor under a write: the atomic replace of the same feed file alone
// (temporary file, its fsync, rename, the folder's fsync), which is what a
// loaded disk makes slow.
void BM_ReplaceTheFeedFileAlone(benchmark::State& state) {
  Shelf shelf;
  if (shelf.ids.size() != 7 || !shelf.write()) state.SkipWithError("the shelf or its first write failed");
  const auto file = shelf.container / "widget.json";
  const auto json = tavrin::WidgetSnapshot::read(shelf.container).value_or(tavrin::WidgetSnapshot{}).encode();
  for (auto _ : state) {
    if (!platform::writeFileAtomically(file, json.value_or(""), 0600).empty()) state.SkipWithError("no write");
  }
}
BENCHMARK(BM_ReplaceTheFeedFileAlone)->Unit(benchmark::kMillisecond);

void BM_FirstWriteMakesSevenThumbnails(benchmark::State& state) {
  Shelf shelf;
  if (shelf.ids.size() != 7) state.SkipWithError("the shelf was not made");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(shelf.container);
    shelf.fresh();
    state.ResumeTiming();
    if (!shelf.write()) state.SkipWithError("nothing was written");
  }
}
BENCHMARK(BM_FirstWriteMakesSevenThumbnails)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
