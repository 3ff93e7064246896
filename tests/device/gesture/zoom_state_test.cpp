#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "device/gesture/zoom_state.h"

namespace tavrin {
namespace zoom_state_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

void expectPoint(Point actual, Point expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

ZoomState zoomedTwice() {
  ZoomState zoom;
  zoom.pinch(2, {0.5, 0.5});
  return zoom;
}

TEST(ZoomState, StartsWholeAndFitted) {
  const ZoomState zoom;
  EXPECT_FALSE(zoom.isZoomed());
  EXPECT_EQ(zoom.visible(), (Rect{0, 0, 1, 1}));
  EXPECT_EQ(zoom.pictureFrame({10, 20, 400, 300}), (Rect{0, 0, 400, 300})) << "in the view's own coordinates";
}

TEST(ZoomState, Room) {
  ZoomState zoom;
  zoom.setRoom({400, 800}, {400, 250});
  EXPECT_EQ(zoom.room, (Size{1, 3.2}));
  // The fitted picture of 400 × 250 sits centred in the 400 × 800 view.
  EXPECT_EQ(zoom.pictureFrame({0, 0, 400, 800}), (Rect{0, 275, 400, 250}));
  EXPECT_EQ(zoom.visible(), (Rect{0, 0, 1, 1}));

  // Nothing usable changes nothing.
  for (const auto& [view, fitted] : {std::pair<Size, Size>{{400, 800}, {400, 0}},
                                     {{0, 800}, {400, 250}},
                                     {{400, -1}, {400, 250}},
                                     {{400, nan}, {400, 250}},
                                     {{inf, 800}, {400, 250}},
                                     {{400, 800}, {inf, 250}},
                                     {{1e300, 800}, {1e-300, 250}}}) {
    ZoomState other = zoom;
    other.setRoom(view, fitted);
    EXPECT_EQ(other, zoom) << view.width << "x" << view.height << " over " << fitted.width << "x" << fitted.height;
  }

  // A narrower view over a zoomed picture pulls the centre back in bounds.
  ZoomState zoomed = zoomedTwice();
  zoomed.pan(1, 0);
  EXPECT_NEAR(zoomed.center.x, 0.25, 1e-12);
  zoomed.setRoom({800, 400}, {400, 400});
  EXPECT_EQ(zoomed.room, (Size{2, 1}));
  EXPECT_EQ(zoomed.center, (Point{0.5, 0.5}));
}

TEST(ZoomState, Pinch) {
  ZoomState zoom;
  zoom.pinch(10, {0.5, 0.5});
  EXPECT_EQ(zoom.scale, 6);

  zoom = zoomedTwice();
  zoom.pan(0.2, 0.2);
  zoom.pinch(0.1, {0.3, 0.3});
  EXPECT_EQ(zoom.scale, 1);
  EXPECT_EQ(zoom.center, (Point{0.5, 0.5}));

  // The anchor keeps its place in the view.
  zoom = ZoomState{};
  zoom.pinch(2, {0.75, 0.5});
  EXPECT_EQ(zoom.scale, 2);
  expectPoint(zoom.center, {0.625, 0.5});
  expectPoint(zoom.viewFraction({0.75, 0.5}), {0.75, 0.5});
  expectPoint(zoom.contentPoint({0.75, 0.5}), {0.75, 0.5});
  EXPECT_EQ(zoom.pictureFrame({0, 0, 100, 100}), (Rect{-75, -50, 200, 200}));

  const ZoomState before = zoom;
  for (const double ratio : {0.0, -2.0, inf, nan}) {
    zoom.pinch(ratio, {0.5, 0.5});
    EXPECT_EQ(zoom, before) << ratio;
  }
  zoom.pinch(2, {nan, 0.5});
  EXPECT_EQ(zoom, before);

  zoom.reset();
  EXPECT_EQ(zoom, ZoomState{});
}

TEST(ZoomState, Pan) {
  ZoomState zoom = zoomedTwice();
  zoom.pan(0.1, 0);
  expectPoint(zoom.center, {0.45, 0.5});
  zoom.pan(1, -1);
  expectPoint(zoom.center, {0.25, 0.75});
  const ZoomState before = zoom;
  zoom.pan(nan, 0);
  zoom.pan(0, -inf);
  EXPECT_EQ(zoom, before);

  // At scale 1 with the picture filling the view there is nothing to pan.
  ZoomState whole;
  whole.pan(0.3, 0.3);
  EXPECT_EQ(whole.center, (Point{0.5, 0.5}));
}

TEST(ZoomState, ContainsAndFollow) {
  ZoomState zoom = zoomedTwice();
  EXPECT_EQ(zoom.visible(), (Rect{0.25, 0.25, 0.5, 0.5}));
  EXPECT_TRUE(zoom.contains({0.25, 0.5}));
  EXPECT_FALSE(zoom.contains({0.75, 0.5})) << "the right edge is excluded";
  EXPECT_FALSE(zoom.contains({0.5, 0.75})) << "the bottom edge is excluded";

  EXPECT_FALSE(zoom.follow({0.5, 0.5}));
  EXPECT_TRUE(zoom.follow({0.3, 0.5}));
  expectPoint(zoom.center, {0.475, 0.5});

  // The vertical margin is a share of the visible width too: a tall view
  // shows more height than width.
  ZoomState tall;
  tall.setRoom({400, 800}, {400, 400});
  tall.pinch(4, {0.5, 0.5});
  const Rect visible = tall.visible();
  EXPECT_NEAR(visible.height, 0.5, 1e-12);
  EXPECT_NEAR(visible.width, 0.25, 1e-12);
  EXPECT_TRUE(tall.follow({0.5, 0.27}));
  // Margin 0.25 × 0.15 = 0.0375 from the top edge at 0.25.
  expectPoint(tall.center, {0.5, 0.5 - (0.25 + 0.0375 - 0.27)});

  EXPECT_FALSE(zoom.follow({nan, 0.5}));
  ZoomState whole;
  EXPECT_FALSE(whole.follow({0.01, 0.01}));
  EXPECT_EQ(whole, ZoomState{});
}

}  // namespace zoom_state_test
}  // namespace tavrin
