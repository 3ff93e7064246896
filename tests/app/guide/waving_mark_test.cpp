#include "app/guide/waving_mark.h"

#include <gtest/gtest.h>

namespace qel::app {
namespace waving_mark_test {

TEST(WavingMarkTest, StillPoseRestOrOneWave) {
  const MarkPose raised{-13, -60, 0.95, 1.06};
  for (bool reduce : {false, true}) {
    WavingMark still(raised, reduce);
    still.shown(10);
    EXPECT_EQ(still.pose(10.374), raised);
    EXPECT_FALSE(still.waving(10.3));
  }
  WavingMark reduced(std::nullopt, true);
  reduced.shown(10);
  EXPECT_EQ(reduced.pose(10.374), MarkPose::rest());
  EXPECT_FALSE(reduced.waving(10.1));

  WavingMark wave(std::nullopt, false);
  EXPECT_EQ(wave.pose(5), MarkPose::rest());
  EXPECT_FALSE(wave.waving(5));
  wave.shown(10);
  EXPECT_TRUE(wave.waving(10.5));
  EXPECT_NEAR(wave.pose(10.374).angle, -13, 1e-6);
  // Shown again, it does not wave again.
  wave.shown(20);
  EXPECT_EQ(wave.pose(20.374), MarkPose::rest());
  EXPECT_FALSE(wave.waving(20.1));
}

}  // namespace waving_mark_test
}  // namespace qel::app
