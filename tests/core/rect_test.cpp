#include <gtest/gtest.h>

#include "core/rect.h"

namespace tavrin {
namespace rect_test {

TEST(Rect, EdgesAndMiddle) {
  const Rect rect = Rect::of(Point{10, 20}, Size{30, 40});
  EXPECT_EQ(rect, (Rect{10, 20, 30, 40}));
  EXPECT_EQ(rect.origin(), (Point{10, 20}));
  EXPECT_EQ(rect.size(), (Size{30, 40}));
  EXPECT_EQ(rect.maxX(), 40);
  EXPECT_EQ(rect.maxY(), 60);
  EXPECT_EQ(rect.mid(), (Point{25, 40}));
  EXPECT_TRUE(rect.contains(Point{10, 20}));
  EXPECT_FALSE(rect.contains(Point{40, 30}));
  EXPECT_FALSE(rect.contains(Point{20, 60}));
  EXPECT_TRUE((Rect{0, 0, 0, 5}).isEmpty());
}

TEST(Rect, Intersection) {
  const Rect area{0, 0, 100, 50};
  struct Case {
    Rect other;
    std::optional<Rect> common;
    bool intersects;
  };
  const Case cases[] = {
      {{80, 40, 50, 50}, Rect{80, 40, 20, 10}, true},
      {{10, 10, 5, 5}, Rect{10, 10, 5, 5}, true},
      {{-10, -10, 200, 200}, area, true},
      {{100, 0, 10, 10}, Rect{100, 0, 0, 10}, false},  // touching along an edge
      {{101, 0, 10, 10}, std::nullopt, false},
      {{0, 60, 10, 10}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(area.intersection(c.other), c.common) << c.other.x << "," << c.other.y;
    EXPECT_EQ(c.other.intersection(area), c.common);
    EXPECT_EQ(area.intersects(c.other), c.intersects);
  }
}

TEST(Rect, InsetAndIntegral) {
  EXPECT_EQ((Rect{0, 0, 100, 50}).insetBy(8, 5), (Rect{8, 5, 84, 40}));
  EXPECT_EQ((Rect{10, 10, 20, 20}).insetBy(-5, 0), (Rect{5, 10, 30, 20}));
  // Too deep: the side shrinks to nothing around the middle.
  EXPECT_EQ((Rect{0, 0, 10, 50}).insetBy(8, 5), (Rect{5, 5, 0, 40}));

  EXPECT_EQ((Rect{1.5, 2.25, 3.5, 4}).integral(), (Rect{1, 2, 4, 5}));
  EXPECT_EQ((Rect{-0.5, -1.5, 1, 1}).integral(), (Rect{-1, -2, 2, 2}));
  EXPECT_EQ((Rect{3, 4, 5, 6}).integral(), (Rect{3, 4, 5, 6}));
}

}  // namespace rect_test
}  // namespace tavrin
