#include <gtest/gtest.h>

#include <limits>

#include "device/gesture/scroll_momentum.h"

namespace tavrin {
namespace scroll_momentum_test {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ScrollMomentum, Glide) {
  ScrollMomentum glide{1000, 0};
  auto step = glide.step(0.016);
  ASSERT_TRUE(step);
  EXPECT_NEAR(step->dx, 15.64, 0.005);
  EXPECT_EQ(step->dy, 0);
  EXPECT_NEAR(glide.vx, 955.31, 0.005);

  // A long frame only goes as far as a 0.05 s one.
  glide = ScrollMomentum{1000, 0};
  step = glide.step(1);
  ASSERT_TRUE(step);
  EXPECT_NEAR(step->dx, 46.59, 0.005);
  EXPECT_NEAR(glide.vx, 866.88, 0.005);

  // No time, no distance, and the speed stays.
  for (const double dt : {0.0, -1.0, nan}) {
    glide = ScrollMomentum{0, -300};
    EXPECT_EQ(glide.step(dt), (ScrollMomentum::Step{0, 0})) << dt;
    EXPECT_EQ(glide, (ScrollMomentum{0, -300}));
  }

  for (const auto& ended : {ScrollMomentum{20, 10}, ScrollMomentum{nan, 100}, ScrollMomentum{inf, 0}}) {
    glide = ended;
    EXPECT_FALSE(glide.step(0.016));
  }

  // Frame by frame the glide ends, having covered about v × time constant.
  glide = ScrollMomentum{0, 2000};
  double covered = 0;
  int frames = 0;
  while (auto next = glide.step(1.0 / 60)) {
    covered += next->dy;
    ASSERT_LT(++frames, 1000);
  }
  EXPECT_NEAR(covered, (2000 - 25) * ScrollMomentum::timeConstant, 25 * ScrollMomentum::timeConstant);
  EXPECT_LT(glide.vy, 25);
}

}  // namespace scroll_momentum_test
}  // namespace tavrin
