#include "hostkit/stream/cursor_shape.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "hostkit/stream/cursor_shape_sender.h"
#include "hostkit/stream/cursor_shape_watcher.h"
#include "platform/fake/cursor_source.h"

namespace qel {
namespace cursor_shape_test {

using platform::CursorImage;

// A cursor of `width` x `height` pixels whose pixels depend on `seed`.
std::shared_ptr<CursorImage> cursor(uint64_t sourceID, int width, int height, uint8_t seed, double hotX = 1,
                                    double hotY = 1, double scale = 1) {
  auto image = std::make_shared<CursorImage>();
  image->id = sourceID;
  image->width = width;
  image->height = height;
  image->scale = scale;
  image->hotX = hotX;
  image->hotY = hotY;
  image->pixels.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    const auto alpha = static_cast<uint8_t>((i / 4 * 7 + seed) % 2 ? 255 : 128);
    image->pixels[i] = image->pixels[i + 1] = image->pixels[i + 2] = static_cast<uint8_t>(seed % alpha);
    image->pixels[i + 3] = alpha;
  }
  return image;
}

const auto arrow = cursor(1, 16, 16, 3, 0, 0);
const auto ibeam = cursor(2, 8, 16, 5, 4, 8);

TEST(CursorShapeTest, PictureIsTwiceThePointSizeWithTheSizeAndHotSpotInPoints) {
  const auto shape = CursorShape::of(*ibeam);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->width, 8);
  EXPECT_EQ(shape->height, 16);
  EXPECT_EQ(shape->hotX, 4);
  EXPECT_EQ(shape->hotY, 8);
  const auto picture = platform::PNGCodec::decode(shape->png);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 16);
  EXPECT_EQ(picture->height, 32);
  // Each source pixel became a 2 x 2 block (straight alpha after decoding).
  const auto pixel = [&](int x, int y) {
    const uint8_t* p = picture->pixels.data() + y * picture->bytesPerRow + x * 4;
    return std::vector<uint8_t>(p, p + 4);
  };
  EXPECT_EQ(pixel(2, 0), pixel(3, 1));
  EXPECT_EQ(pixel(2, 0)[3], ibeam->pixels[4 + 3]);
  EXPECT_FALSE(shape->id.empty());
  EXPECT_EQ(shape->id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(shape->id.front(), '0');
}

TEST(CursorShapeTest, IdentifierNamesThePictureAndItsHotSpot) {
  const auto first = CursorShape::of(*arrow);
  ASSERT_TRUE(first);
  // Another cursor object with the same picture and hot spot.
  EXPECT_EQ(CursorShape::of(*cursor(99, 16, 16, 3, 0, 0))->id, first->id);
  EXPECT_EQ(CursorShape::of(*cursor(99, 16, 16, 3, -0.0, -0.0))->id, first->id);
  EXPECT_NE(CursorShape::of(*cursor(1, 16, 16, 3, 1, 0))->id, first->id);
  EXPECT_NE(CursorShape::of(*cursor(1, 16, 16, 4, 0, 0))->id, first->id);
  EXPECT_NE(CursorShape::of(*ibeam)->id, first->id);
}

TEST(CursorShapeTest, SizeLimitsAndFractionalPoints) {
  struct Case {
    int width, height;
    double scale;
    std::optional<std::pair<int, int>> bitmap;
  };
  const std::vector<Case> cases = {
      {300, 20, 1, std::nullopt},   // too wide
      {20, 257, 1, std::nullopt},   // too tall
      {1, 1, 2, std::nullopt},      // half a point
      {256, 256, 1, {{512, 512}}},  // the largest
      {1, 1, 1, {{2, 2}}},          // the smallest
      {35, 46, 2, {{35, 46}}},      // 17.5 x 23 points
      {600, 40, 2.5, {{480, 32}}},  // 240 x 16 points, resampled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.scale));
    const auto rendered = RenderedCursor::of(*cursor(7, c.width, c.height, 1, 0, 0, c.scale));
    ASSERT_EQ(rendered.has_value(), c.bitmap.has_value());
    if (rendered) {
      EXPECT_EQ(std::make_pair(rendered->bitmap.width, rendered->bitmap.height), *c.bitmap);
      EXPECT_TRUE(rendered->encoded());
    }
  }
  auto truncated = cursor(7, 4, 4, 1);
  truncated->pixels.resize(60);
  EXPECT_FALSE(CursorShape::of(*truncated));
}

TEST(CursorShapeSenderTest, PictureGoesOncePerIdentifierAndConnection) {
  const auto a = CursorShape::of(*arrow).value();
  const auto b = CursorShape::of(*ibeam).value();
  CursorShapeSender sender;
  const auto first = sender.message(a);
  EXPECT_EQ(first, (CursorShapeMessage{a.id, tavrin::base64::encode(a.png), 16, 16, 0, 0}));
  EXPECT_EQ(sender.message(b).png, tavrin::base64::encode(b.png));
  const auto again = sender.message(a);
  EXPECT_EQ(again, (CursorShapeMessage{a.id, std::nullopt, 16, 16, 0, 0}));
  EXPECT_FALSE(sender.message(b).png);

  CursorShapeSender nextConnection;
  EXPECT_TRUE(nextConnection.message(a).png);
}

class CursorShapeWatcherTest : public ::testing::Test {
 protected:
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  std::shared_ptr<platform::fake::CursorSource> source = std::make_shared<platform::fake::CursorSource>();
  std::shared_ptr<CursorShapeWatcher> watcher = CursorShapeWatcher::make(source, main);
  std::vector<CursorShape> reported;

  void start() {
    watcher->start([this](const CursorShape& shape) { reported.push_back(shape); });
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> result;
    for (const auto& s : reported) result.push_back(s.id);
    return result;
  }
};

TEST_F(CursorShapeWatcherTest, ReportsAtOnceThenEveryChange) {
  source->setCursor(arrow);
  start();
  EXPECT_TRUE(reported.empty());  // the work runs on the main queue
  main->runDue();
  ASSERT_EQ(reported.size(), 1u);
  const std::string arrowID = reported[0].id;

  main->advance(1.0);  // twenty looks at an unchanged cursor
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_GE(source->cursorReads(), 20);

  source->setCursor(ibeam);
  main->advance(CursorShapeWatcher::interval);
  source->setCursor(arrow);
  main->advance(CursorShapeWatcher::interval);
  source->setCursor(ibeam);
  main->advance(CursorShapeWatcher::interval);
  ASSERT_EQ(reported.size(), 4u);
  EXPECT_EQ(reported[2].id, arrowID);
  EXPECT_EQ(reported[1].id, reported[3].id);

  // Only the first message for each identifier carries the picture.
  CursorShapeSender sender;
  std::vector<bool> pictures;
  for (const auto& shape : reported) pictures.push_back(sender.message(shape).png.has_value());
  EXPECT_EQ(pictures, (std::vector<bool>{true, true, false, false}));
}

TEST_F(CursorShapeWatcherTest, SamePictureFromAnotherCursorObjectIsNoChange) {
  source->setCursor(arrow);
  start();
  main->runDue();
  source->setCursor(cursor(42, 16, 16, 3, 0, 0));
  main->advance(0.5);
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(CursorShapeWatcherTest, UnusableCursorsAreNotReported) {
  source->setCursor(nullptr);
  start();
  main->advance(0.2);
  source->setCursor(cursor(3, 300, 20, 1));
  main->advance(0.2);
  EXPECT_TRUE(reported.empty());
  source->setCursor(arrow);
  main->advance(CursorShapeWatcher::interval);
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(CursorShapeWatcherTest, StopThenStartReportsTheSameShapeAgainAtOnce) {
  source->setCursor(arrow);
  start();
  main->runDue();
  EXPECT_EQ(source->following(), 1);
  watcher->stop();
  main->runDue();
  EXPECT_EQ(source->following(), 0);
  source->setCursor(ibeam);
  main->advance(1.0);
  EXPECT_EQ(reported.size(), 1u);  // stopped: no looks, no reports
  source->setCursor(arrow);
  start();
  main->runDue();
  EXPECT_EQ(source->following(), 1);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1], reported[0]);
}

TEST_F(CursorShapeWatcherTest, TimerDoesNotKeepTheWatcherAlive) {
  source->setCursor(arrow);
  start();
  main->runDue();
  std::weak_ptr<CursorShapeWatcher> weak = watcher;
  watcher.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(main->timeline()->pending(), 0u);  // its timer went with it
  source->setCursor(ibeam);
  main->advance(1.0);
  EXPECT_EQ(reported.size(), 1u);
}

}  // namespace cursor_shape_test
}  // namespace qel
