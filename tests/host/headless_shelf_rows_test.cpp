// The headless host's shelf views: one set of shared shelf rows, which the
// widget feed reads its rows and thumbnails from, as the tray application's
// views do.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/feed/widget_feed.h"
#include "app/shelf_view/shelf_rows.h"
#include "core/asio_queue.h"
#include "core/widget_snapshot.h"
#include "host/host_app.h"
#include "platform/fake/environment.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/run_on.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace headless_shelf_rows_test {

using tavrin::WidgetSnapshot;

// The stand-in machine with a real picture codec: the shelf's thumbnails
// and the feed's are made from real pictures.
class PictureEnvironment final : public platform::fake::Environment {
 public:
  using platform::fake::Environment::Environment;
  std::shared_ptr<platform::ImageCodec> imageCodec() override { return codec_; }

 private:
  std::shared_ptr<platform::ImageCodec> codec_ = platform::linux::VipsImageCodec::make();
};

TEST(HeadlessShelfRows, TheFeedSeesANewRowAndItsThumbnailThroughTheSharedRows) {
  tavrin::test::TempHome home;
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  HostApp::Setup setup{{0, true}, std::make_shared<PictureEnvironment>(home.paths()), {}, 2};
  setup.main = tavrin::AsioQueue::make(pool, "main");
  const auto main = setup.main;
  HostApp app(std::move(setup));
  app.start({});
  const auto rows = app.find<ShelfRows>();
  ASSERT_TRUE(rows);
  ASSERT_TRUE(app.find<WidgetFeed>());
  const auto container = home.paths().groupContainer(std::string(WidgetSnapshot::groupID));
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return WidgetSnapshot::read(container).has_value(); }, 20));

  const auto item = app.kit().shelfAccess()->putPicture(
      tavrin::test::makePicture({.type = tavrin::PictureType::png, .width = 640, .height = 480}), "Pixel", "phone");
  ASSERT_TRUE(item);
  ASSERT_TRUE(tavrin::test::waitUntil(
      [&] {
        const auto feed = WidgetSnapshot::read(container);
        return feed && feed->rows.size() == 1 && feed->rows[0].thumb;
      },
      20));
  const auto row = WidgetSnapshot::read(container)->rows.at(0);
  EXPECT_EQ(row.id, item->id);
  EXPECT_EQ(row.thumb, item->id + ".jpg");
  const auto file = tavrin::test::readText(container / "widget-thumbs" / *row.thumb);
  const auto made = tavrin::test::decodePicture(tavrin::Bytes(file.begin(), file.end()));
  ASSERT_TRUE(made);
  EXPECT_EQ(std::max(made->width, made->height), WidgetFeed::thumbSide);

  // The rows the feed read are the shared ones: the new row, and the
  // thumbnail they read for it.
  const auto [ids, thumbed] = tavrin::test::runOn(*main, [&] {
    std::vector<std::string> ids;
    for (const auto& own : rows->ownRows(false)) ids.push_back(own.id());
    return std::pair{ids, rows->thumbs().contains(item->id)};
  });
  EXPECT_EQ(ids, std::vector<std::string>{item->id});
  EXPECT_TRUE(thumbed);
  app.stop();
  pool->stop();
}

}  // namespace headless_shelf_rows_test
}  // namespace qel::app
