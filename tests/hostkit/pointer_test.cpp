#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/manual_queue.h"
#include "hostkit/stream/pointer_drawing.h"
#include "hostkit/stream/pointer_watcher.h"
#include "platform/fake/cursor_source.h"

namespace qel {
namespace pointer_test {

using platform::Picture;

// A picture with grey luma 100 and chroma (90, 160) everywhere.
std::unique_ptr<Picture> greyPicture(int width, int height) {
  auto picture = Picture::make(width, height);
  std::memset(picture->data(0), 100, static_cast<size_t>(picture->stride(0)) * picture->planeHeight(0));
  for (int y = 0; y < picture->planeHeight(1); ++y) {
    uint8_t* row = picture->data(1) + y * picture->stride(1);
    for (int x = 0; x < picture->rowBytes(1); x += 2) {
      row[x] = 90;
      row[x + 1] = 160;
    }
  }
  return picture;
}

PointerShape solid(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  PointerShape shape{width, height, {}, 0, 0};
  for (int i = 0; i < width * height; ++i) shape.pixels.insert(shape.pixels.end(), {r, g, b, a});
  return shape;
}

uint8_t lumaAt(const Picture& p, int x, int y) { return p.data(0)[y * p.stride(0) + x]; }
std::pair<int, int> chromaAt(const Picture& p, int x, int y) {
  const uint8_t* row = p.data(1) + (y / 2) * p.stride(1);
  return {row[x / 2 * 2], row[x / 2 * 2 + 1]};
}

TEST(PointerDrawing, OpaqueWhiteAndBlackGiveVideoRangeValues) {
  auto picture = greyPicture(8, 8);
  PointerDrawing::draw(solid(2, 2, 255, 255, 255, 255), {true, 2, 2}, *picture);
  PointerDrawing::draw(solid(2, 2, 0, 0, 0, 255), {true, 4, 4}, *picture);
  for (int y = 2; y < 4; ++y) {
    for (int x = 2; x < 4; ++x) EXPECT_EQ(lumaAt(*picture, x, y), 235);
  }
  EXPECT_EQ(chromaAt(*picture, 2, 2), std::make_pair(128, 128));
  EXPECT_EQ(lumaAt(*picture, 4, 4), 16);
  EXPECT_EQ(lumaAt(*picture, 5, 5), 16);
  EXPECT_EQ(chromaAt(*picture, 4, 4), std::make_pair(128, 128));
  EXPECT_EQ(lumaAt(*picture, 1, 1), 100);  // outside the bitmap
  EXPECT_EQ(chromaAt(*picture, 0, 0), std::make_pair(90, 160));
}

TEST(PointerDrawing, TransparentPixelsAndOddPlacesLeaveChromaAlone) {
  auto picture = greyPicture(8, 8);
  PointerDrawing::draw(solid(3, 3, 0, 0, 0, 0), {true, 0, 0}, *picture);
  EXPECT_EQ(lumaAt(*picture, 1, 1), 100);
  EXPECT_EQ(chromaAt(*picture, 0, 0), std::make_pair(90, 160));
  // A single opaque white pixel at an odd column: luma changes, chroma does not.
  PointerDrawing::draw(solid(1, 1, 255, 255, 255, 255), {true, 5, 4}, *picture);
  EXPECT_EQ(lumaAt(*picture, 5, 4), 235);
  EXPECT_EQ(chromaAt(*picture, 4, 4), std::make_pair(90, 160));
  // Half transparent premultiplied red: 16a + 0.1826 R + (1 - a) L.
  PointerDrawing::draw(solid(1, 1, 128, 0, 0, 128), {true, 6, 6}, *picture);
  const float a = 128.0f / 255.0f;
  EXPECT_EQ(lumaAt(*picture, 6, 6), static_cast<int>(std::round(16 * a + 0.1826f * 128 + (1 - a) * 100)));
  EXPECT_EQ(chromaAt(*picture, 6, 6).second, static_cast<int>(std::round(128 * a + 0.4392f * 128 + (1 - a) * 160)));
}

TEST(PointerDrawing, ClipsAtEveryEdge) {
  auto picture = greyPicture(8, 6);
  PointerDrawing::draw(solid(4, 4, 255, 255, 255, 255), {true, -2, -1}, *picture);  // over the top-left corner
  PointerDrawing::draw(solid(4, 4, 0, 0, 0, 255), {true, 6, 4}, *picture);          // over the bottom-right corner
  EXPECT_EQ(lumaAt(*picture, 0, 0), 235);
  EXPECT_EQ(lumaAt(*picture, 1, 2), 235);
  EXPECT_EQ(lumaAt(*picture, 2, 0), 100);
  EXPECT_EQ(lumaAt(*picture, 0, 3), 100);
  EXPECT_EQ(lumaAt(*picture, 7, 5), 16);
  EXPECT_EQ(lumaAt(*picture, 6, 4), 16);
  EXPECT_EQ(lumaAt(*picture, 5, 5), 100);
  // Entirely outside, not visible, or pixels missing: nothing happens.
  PointerDrawing::draw(solid(4, 4, 0, 0, 0, 255), {true, 8, 0}, *picture);
  PointerDrawing::draw(solid(4, 4, 0, 0, 0, 255), {true, -4, 0}, *picture);
  PointerDrawing::draw(solid(4, 4, 0, 0, 0, 255), {false, 2, 2}, *picture);
  PointerShape broken = solid(4, 4, 0, 0, 0, 255);
  broken.pixels.resize(10);
  PointerDrawing::draw(broken, {true, 2, 2}, *picture);
  EXPECT_EQ(lumaAt(*picture, 3, 1), 100);
}

TEST(PointerDrawing, CopiesIntoPooledPicturesOfTheSameSize) {
  auto source = greyPicture(64, 32);
  source->data(0)[5] = 7;
  source->timestamp = 12.5;
  auto pool = PointerDrawing::pool(64, 32);
  for (int i = 0; i < 10; ++i) {
    auto copy = PointerDrawing::copy(*source, *pool);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->data(0)[5], 7);
    EXPECT_EQ(std::memcmp(copy->data(1), source->data(1), source->stride(1) * 16), 0);
    EXPECT_EQ(copy->timestamp, 12.5);
    PointerDrawing::draw(solid(2, 2, 255, 255, 255, 255), {true, 0, 0}, *copy);
  }
  EXPECT_EQ(pool->made(), 1u);
  EXPECT_EQ(lumaAt(*source, 0, 0), 100);  // the captured picture is never drawn into
  auto other = greyPicture(32, 32);
  EXPECT_FALSE(PointerDrawing::copy(*other, *pool));
}

std::shared_ptr<platform::CursorImage> cursorImage(uint64_t id, int width, int height, double hotX, double hotY) {
  auto image = std::make_shared<platform::CursorImage>();
  image->id = id;
  image->width = width;
  image->height = height;
  image->hotX = hotX;
  image->hotY = hotY;
  image->pixels.assign(static_cast<size_t>(width) * height * 4, 255);
  return image;
}

struct PointerWatcherTest : ::testing::Test {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", tavrin::ManualTimeline::make(0));
  std::shared_ptr<platform::fake::CursorSource> cursor = std::make_shared<platform::fake::CursorSource>();
  std::shared_ptr<PointerWatcher> watcher = std::make_shared<PointerWatcher>(main, cursor);
  std::vector<std::pair<PointerWatcher::Shape, PointerPlace>> reports;

  // A cancelled repeating timer stays on the virtual timeline until its next
  // due time; run it out so that nothing is left holding the timeline.
  void TearDown() override {
    watcher.reset();
    main->advance(1);
  }

  PointerWatcher::OnChange recorder() {
    return [this](PointerWatcher::Shape shape, PointerPlace place) { reports.emplace_back(shape, place); };
  }
};

TEST_F(PointerWatcherTest, ScalesTheCursorAndPlacesItByItsHotSpot) {
  cursor->setCursor(cursorImage(1, 17, 23, 4, 4));
  cursor->setLocation(platform::ScreenPoint{300 + 100.3, 40 + 50});
  watcher->start({300, 40, 800, 600}, 2, recorder());
  main->runDue();
  ASSERT_EQ(reports.size(), 1u);
  const auto& [shape, place] = reports[0];
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->width, 34);
  EXPECT_EQ(shape->height, 46);
  EXPECT_EQ(shape->hotX, 8);
  EXPECT_EQ(shape->hotY, 8);
  EXPECT_EQ(place, (PointerPlace{true, 193, 92}));
  EXPECT_EQ(shape->pixels[4 * (34 * 46) - 1], 255);  // an opaque bitmap stays opaque when enlarged

  // A resting pointer reports nothing more; a move reports once.
  main->advance(1);
  EXPECT_EQ(reports.size(), 1u);
  cursor->setLocation(platform::ScreenPoint{300 + 101, 40 + 50});
  main->advance(PointerWatcher::interval);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].second, (PointerPlace{true, 194, 92}));
}

TEST_F(PointerWatcherTest, OutsideTheAreaIsOneHiddenReportThenSilence) {
  cursor->setCursor(cursorImage(1, 4, 4, 0, 0));
  cursor->setLocation(platform::ScreenPoint{1100, 10});  // right edge is outside
  watcher->start({300, 0, 800, 600}, 1, recorder());
  main->advance(0.5);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, (PointerPlace{false, 0, 0}));
  // No location at all: nothing is reported.
  cursor->setLocation(std::nullopt);
  main->advance(0.5);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(PointerWatcherTest, LooksAtTheCursorEverySixthTickAndRestartsCleanly) {
  cursor->setCursor(cursorImage(1, 4, 4, 0, 0));
  cursor->setLocation(platform::ScreenPoint{10, 10});
  watcher->start({0, 0, 100, 100}, 1, recorder());
  main->runDue();
  main->advance(PointerWatcher::interval * 11.5);  // ticks 1 to 11
  EXPECT_EQ(cursor->cursorReads(), 2);             // ticks 0 and 6
  // A new cursor object is picked up at the next sixth tick.
  cursor->setCursor(cursorImage(2, 8, 8, 1, 1));
  main->advance(PointerWatcher::interval);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].first->width, 8);
  EXPECT_EQ(reports[1].second, (PointerPlace{true, 9, 9}));

  // Starting twice: one timer, one following of the source, and the first
  // tick reports again.
  watcher->start({0, 0, 100, 100}, 1, recorder());
  watcher->start({0, 0, 100, 100}, 1, recorder());
  main->runDue();
  EXPECT_EQ(reports.size(), 4u);
  EXPECT_EQ(cursor->following(), 1);
  const int reads = cursor->cursorReads();
  main->advance(PointerWatcher::interval * 6);
  EXPECT_EQ(cursor->cursorReads(), reads + 1);
  watcher->stop();
  main->runDue();
  EXPECT_EQ(cursor->following(), 0);  // the source may stop listening
  cursor->setLocation(platform::ScreenPoint{20, 20});
  main->advance(1);
  EXPECT_EQ(reports.size(), 4u);
}

TEST(PointerWatcherRender, ShrinksByAreaAndKeepsSizesAtLeastOne) {
  auto image = cursorImage(1, 4, 2, 0, 0);
  for (int i = 0; i < 8; ++i) image->pixels[4 * i + 3] = i % 2 ? 255 : 0;  // alternating alpha columns
  const auto half = PointerWatcher::render(*image, 0.5);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->width, 2);
  EXPECT_EQ(half->height, 1);
  EXPECT_EQ(half->pixels[3], 128);  // the average of 0 and 255, rounded
  const auto tiny = PointerWatcher::render(*image, 0.01);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 1);
  image->pixels.resize(3);
  EXPECT_FALSE(PointerWatcher::render(*image, 1));
}

}  // namespace pointer_test
}  // namespace qel
