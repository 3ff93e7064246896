// The hand mark and its one-colour glyph drawn offscreen, probed by pixel.
#include "app/look/qt_hand_mark.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "app/guide/qt_guide_mark.h"
#include "core/manual_queue.h"
#include "tests/app/guide/guide_qt_support.h"

namespace qel::app {
namespace qt_hand_mark_test {

using testing::drawn;
using testing::near;

QImage mark(QSize size, const MarkPose& pose = {}, bool alwaysInk = false, bool dark = false) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintMark(painter, QSizeF(size), pose, alwaysInk, dark);
  return image;
}

// A grid point of the mark in a canvas whose shorter side is `side`.
QPoint at(double x, double y, int side) {
  return {static_cast<int>((x + 60) * side / 1024), static_cast<int>(y * side / 1024)};
}

class QtHandMarkTest : public ::testing::Test {
 protected:
  QtHandMarkTest() { testing::guideApplication(); }
};

TEST_F(QtHandMarkTest, ScaledByTheShorterSideWithTheSpareSpaceLeftClear) {
  const auto square = mark({256, 256});
  const auto wide = mark({512, 256});
  const auto tall = mark({256, 512});
  for (const auto* image : {&square, &wide, &tall}) {
    EXPECT_TRUE(near(image->pixelColor(at(20, 150, 256)), MarkColours::ink));        // the frame
    EXPECT_TRUE(near(image->pixelColor(at(400, 550, 256)), MarkColours::paper));     // the palm
    EXPECT_TRUE(near(image->pixelColor(at(216, 560, 256)), MarkColours::yamabuki));  // the cuff
    EXPECT_TRUE(near(image->pixelColor(at(870, 225, 256)), MarkColours::yamabuki));  // the drop's head
  }
  for (int y = 0; y < 256; y += 5)
    for (int x = 280; x < 512; x += 5) ASSERT_EQ(wide.pixelColor(x, y).alpha(), 0) << x << "," << y;
  for (int y = 280; y < 512; y += 5)
    for (int x = 0; x < 256; x += 5) ASSERT_EQ(tall.pixelColor(x, y).alpha(), 0) << x << "," << y;
  // The sleeve left of the grid is cut off: nothing left of the frame's edge
  // but the frame.
  EXPECT_EQ(square.pixelColor(at(-62, 560, 256)).alpha(), 0);
}

TEST_F(QtHandMarkTest, DarkFrameIsAGradientUnlessAlwaysInk) {
  const auto dark = mark({512, 512}, {}, false, true);
  const auto top = dark.pixelColor(at(200, 90, 512));
  const auto bottom = dark.pixelColor(at(200, 930, 512));
  EXPECT_NEAR(top.red(), 70, 3);
  EXPECT_NEAR(bottom.red(), 38, 3);
  EXPECT_EQ(mark({512, 512}, {}, true, true), mark({512, 512}, {}, true, false));
  EXPECT_TRUE(near(mark({512, 512}, {}, true, true).pixelColor(at(200, 90, 512)), MarkColours::ink));
}

TEST_F(QtHandMarkTest, PosesTurnTheArmAndLiftTheDrop) {
  const MarkPose lifted{-13, -60, 0.95, 1.06};
  const auto rest = mark({512, 512});
  const auto moved = mark({512, 512}, lifted);
  EXPECT_NE(rest, moved);
  // Lifted by 60 units, the drop's base is clear where it rested.
  EXPECT_TRUE(near(rest.pixelColor(at(823, 285, 512)), MarkColours::yamabuki));
  EXPECT_FALSE(near(moved.pixelColor(at(823, 285, 512)), MarkColours::yamabuki));
}

TEST_F(QtHandMarkTest, WavingMarkShowsAStillPoseTheRestOrOneWave) {
  auto timeline = tavrin::ManualTimeline::make();
  auto clock = std::make_shared<tavrin::ManualClock>(timeline);
  const MarkPose still{4, -30, 1.12, 0.88};
  const auto view = [&](const MarkPose& pose) {
    TavrinMarkView fixed(pose, false, false);
    fixed.resize(200, 200);
    return drawn(fixed);
  };
  WavingMarkView stillView(still, false, false, clock);
  stillView.resize(200, 200);
  stillView.show();
  EXPECT_EQ(drawn(stillView), view(still));
  EXPECT_FALSE(stillView.waving());

  WavingMarkView reduced(std::nullopt, true, false, clock);
  reduced.resize(200, 200);
  reduced.show();
  timeline->advance(0.374);
  EXPECT_EQ(reduced.pose(), MarkPose::rest());
  EXPECT_EQ(drawn(reduced), view(MarkPose::rest()));
  EXPECT_FALSE(reduced.waving());

  WavingMarkView waving(std::nullopt, false, false, clock);
  waving.resize(200, 200);
  waving.show();
  EXPECT_TRUE(waving.waving());
  timeline->advance(0.374);
  EXPECT_NEAR(waving.pose().angle, -13, 1e-6);
  timeline->advance(1);
  EXPECT_EQ(waving.pose(), MarkPose::rest());
}

TEST_F(QtHandMarkTest, GlyphKeepsItsAspectWithItsCutsClear) {
  MenuBarMarkView glyph(Qt::black);
  EXPECT_EQ(glyph.heightForWidth(220), 200);
  glyph.resize(220, 200);
  const auto image = drawn(glyph);
  const auto pixel = [&](double x, double y) {
    return image.pixelColor(static_cast<int>((x - 140) / 4), static_cast<int>((y - 140) / 4));
  };
  EXPECT_EQ(pixel(400, 550).alpha(), 255);  // the palm
  EXPECT_EQ(pixel(216, 560).alpha(), 255);  // the cuff
  EXPECT_EQ(pixel(870, 225).alpha(), 255);  // the drop
  EXPECT_EQ(pixel(290, 560).alpha(), 0);    // the gap round the cuff
  EXPECT_EQ(pixel(562, 707).alpha(), 0);    // a crease cut through the hand
  EXPECT_EQ(pixel(700, 486).alpha(), 0);    // the other crease
  // In a wider space it stays 1.1 wide for each unit of height, centred.
  glyph.resize(440, 200);
  const auto wide = drawn(glyph);
  for (int y = 0; y < 200; y += 4) {
    EXPECT_EQ(wide.pixelColor(100, y).alpha(), 0) << y;
    EXPECT_EQ(wide.pixelColor(335, y).alpha(), 0) << y;
  }
  EXPECT_EQ(wide.pixelColor(110 + 65, 102).alpha(), 255);
}

}  // namespace qt_hand_mark_test
}  // namespace qel::app
