#include "device/panel/panel_geometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/wire_coding.h"
#include "tests/device/panel/panel_expect.h"

namespace tavrin {
namespace panel_geometry_test {

namespace PG = PanelGeometry;
using Arrangement = PanelLayout::Arrangement;

// The usual screen: picture 1.6 wide, the default panel share, MacBook keys.
PanelLayout compute(Size size, PanelInsets safe, FoldPreference fold = FoldPreference::automatic, bool strip = false,
                    PanelMode mode = PanelMode::macbook, double aspect = 1.6) {
  return PG::compute(size, safe, aspect, fold, PG::defaultPanelRatio, 1, mode, strip);
}

TEST(FoldPreference, Words) {
  EXPECT_EQ(fromRawValue<FoldPreference>("auto"), FoldPreference::automatic);
  EXPECT_EQ(fromRawValue<FoldPreference>("off"), FoldPreference::off);
  EXPECT_EQ(fromRawValue<FoldPreference>("automatic"), std::nullopt);
  EXPECT_EQ(wire::encode(FoldPreference::automatic), "\"auto\"");
  EXPECT_EQ(wire::decode<FoldPreference>("\"on\""), FoldPreference::on);
  EXPECT_EQ(wire::decode<FoldPreference>("\"On\""), std::nullopt);
}

TEST(PanelGeometry, UprightPhone) {
  const PanelInsets safe{47, 0, 34, 0};
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "strip" : "grabber");
    const auto layout = compute({390, 844}, safe, FoldPreference::automatic, strip);
    EXPECT_EQ(layout.arrangement, Arrangement::stacked);
    EXPECT_EQ(layout.foldY, std::nullopt);
    EXPECT_TRUE(near(layout.screenArea, {0, 47, 390, 244}));
    EXPECT_TRUE(near(layout.video, {0, 47, 390, 244}));
    EXPECT_TRUE(near(layout.panel, {0, 299, 390, 545}));
    EXPECT_TRUE(near(layout.modeButton, button(20, 784)));
    EXPECT_TRUE(near(layout.settingsButton, button(326, 784)));
    if (strip) {
      EXPECT_EQ(layout.grabber, Rect{});
      EXPECT_TRUE(near(layout.valley, {0, 299, 390, 44}));
      EXPECT_TRUE(near(layout.keyboard, {0, 343, 390, 277.04}));
      EXPECT_TRUE(near(layout.trackpad, {88, 632.04, 214, 203.96}));
    } else {
      EXPECT_TRUE(near(layout.grabber, {0, 299, 390, 32}));
      EXPECT_EQ(layout.valley, Rect{});
      EXPECT_TRUE(near(layout.keyboard, {0, 331, 390, 277.04}));
      EXPECT_TRUE(near(layout.trackpad, {88, 620.04, 214, 215.96}));
    }
  }
}

TEST(PanelGeometry, LandscapePhoneSideBySide) {
  const auto layout = compute({844, 390}, {0, 47, 21, 47});
  EXPECT_EQ(layout.arrangement, Arrangement::sideBySide);
  EXPECT_TRUE(near(layout.screenArea, {47, 0, 750, 210.6}));
  EXPECT_TRUE(near(layout.video, {253, 0, 338, 211}));
  EXPECT_TRUE(near(layout.panel, {0, 210.6, 844, 179.4}));
  EXPECT_TRUE(near(layout.grabber, {47, 210.6, 750, 32}));
  EXPECT_TRUE(near(layout.keyboard, {47, 242.6, 323.372, 126.4}, 0.001));
  EXPECT_TRUE(near(layout.trackpad, {372.372, 248.6, 356.628, 133.4}, 0.001));
  EXPECT_TRUE(near(layout.modeButton, button(741, 282)));
  EXPECT_TRUE(near(layout.settingsButton, button(741, 338)));
}

TEST(PanelGeometry, FoldedWide) {
  const auto layout = compute({673, 841}, {30, 0, 20, 0});
  ASSERT_TRUE(layout.foldY);
  EXPECT_DOUBLE_EQ(*layout.foldY, 420.5);
  EXPECT_TRUE(near(layout.valley, {0, 420.5, 673, 52}));
  EXPECT_TRUE(near(layout.grabber, {0, 444.5, 673, 28}));
  EXPECT_TRUE(near(layout.panel, {0, 472.5, 673, 368.5}));
  EXPECT_TRUE(near(layout.screenArea, {0, 30, 673, 390.5}));
  EXPECT_TRUE(near(layout.video, {24, 30, 625, 391}));
  EXPECT_TRUE(near(layout.keyboard, {0, 472.5, 673, 277.04}));
  EXPECT_TRUE(near(layout.trackpad, {88, 761.54, 497, 71.46}));
  // The strip gives way to the hinge band on a wide fold.
  const auto strip = compute({673, 841}, {30, 0, 20, 0}, FoldPreference::automatic, true);
  EXPECT_EQ(strip.grabber, layout.grabber);
  EXPECT_EQ(strip.valley, layout.valley);
}

TEST(PanelGeometry, FoldedNarrow) {
  const Size size{560, 841};
  const PanelInsets safe{30, 0, 20, 0};
  for (const auto fold : {FoldPreference::on, FoldPreference::automatic}) {
    SCOPED_TRACE(rawValue(fold));
    const auto layout = compute(size, safe, fold);
    ASSERT_TRUE(layout.foldY);
    EXPECT_TRUE(near(layout.panel, {0, 448.5, 560, 392.5}));
    EXPECT_TRUE(near(layout.grabber, {0, 416.5, 560, 32}));
    EXPECT_TRUE(near(layout.screenArea, {0, 30, 560, 382.5}));
    EXPECT_TRUE(near(layout.video, {0, 46, 560, 351}));
    EXPECT_EQ(layout.valley, Rect{});
  }
  const auto off = compute(size, safe, FoldPreference::off);
  EXPECT_EQ(off.foldY, std::nullopt);
  // Not folded: the panel follows the picture, which is fitted to the width.
  EXPECT_TRUE(near(off.screenArea, {0, 30, 560, 350}));
  EXPECT_TRUE(near(off.panel, {0, 388, 560, 453}));
}

TEST(PanelGeometry, IsFolded) {
  EXPECT_TRUE(PG::isFolded({560, 841}, FoldPreference::automatic));
  EXPECT_FALSE(PG::isFolded({500, 841}, FoldPreference::automatic));
  EXPECT_TRUE(PG::isFolded({390, 844}, FoldPreference::on));
  EXPECT_FALSE(PG::isFolded({673, 841}, FoldPreference::off));
  EXPECT_FALSE(PG::isFolded({841, 673}, FoldPreference::on)) << "a landscape screen is never folded";
  EXPECT_FALSE(PG::isFolded({0, 0}, FoldPreference::on));
}

TEST(PanelGeometry, SwappedInContentFillsThePanel) {
  for (const auto mode : {PanelMode::shelf, PanelMode::draft}) {
    const auto layout = compute({390, 844}, {47, 0, 34, 0}, FoldPreference::automatic, false, mode);
    EXPECT_TRUE(near(layout.keyboard, {0, 331, 390, 505}));  // down to 8 above the bottom
    EXPECT_TRUE(near(layout.trackpad, {88, 836, 214, 0}));
  }
  // In landscape the content still fills the panel; only the MacBook keys sit beside the trackpad.
  const auto landscape = compute({844, 390}, {0, 47, 21, 47}, FoldPreference::automatic, false, PanelMode::shelf);
  EXPECT_EQ(landscape.arrangement, Arrangement::stacked);
  EXPECT_TRUE(near(landscape.keyboard, {47, 242.6, 750, 139.4}));
  EXPECT_DOUBLE_EQ(landscape.trackpad.height, 0);
}

TEST(PanelGeometry, UnknownAspectKeepsTheRatioHeight) {
  for (const double aspect : {0.0, -1.6}) {
    const auto layout =
        compute({390, 844}, {47, 0, 34, 0}, FoldPreference::automatic, false, PanelMode::macbook, aspect);
    EXPECT_TRUE(near(layout.panel, {0, 455.76, 390, 388.24}));
    EXPECT_TRUE(near(layout.screenArea, {0, 47, 390, 408.76}));
    EXPECT_EQ(layout.video, layout.screenArea);
  }
}

TEST(PanelGeometry, RoomyScreenCentresTheTrackpad) {
  // Wide enough for rows over 42 points, too upright to count as folded.
  const auto layout = PG::compute({1000, 1800}, {}, 1.6, FoldPreference::off, 0.46, 1, PanelMode::macbook, false);
  // Rows of 56: 56 × 5.62 + 41 high.
  EXPECT_TRUE(near(layout.keyboard, {0, 665, 1000, 355.72}));
  EXPECT_TRUE(near(layout.trackpad, {260, 1032.72, 480, 759.28}));
  // Each button in the middle of the room beside the trackpad, level with its foot.
  EXPECT_TRUE(near(layout.modeButton, button(108, 1748)));
  EXPECT_TRUE(near(layout.settingsButton, button(848, 1748)));
  // The trackpad mode keeps the corner layout.
  const auto trackpad = PG::compute({1000, 1800}, {}, 1.6, FoldPreference::off, 0.46, 1, PanelMode::trackpad, false);
  EXPECT_TRUE(near(trackpad.trackpad, {80, 737, 840, 1055}));
  EXPECT_TRUE(near(trackpad.modeButton, button(12, 1748)));
}

TEST(PanelGeometry, SideBySideFallsBackToStacked) {
  const PanelInsets safe{0, 47, 21, 47};
  // Narrower keys leave the trackpad its 160 points while they keep 80 % of their unit.
  const auto narrow = compute({600, 390}, safe);
  EXPECT_EQ(narrow.arrangement, Arrangement::sideBySide);
  EXPECT_NEAR(narrow.keyboard.width, 276, 1e-6);
  EXPECT_NEAR(narrow.trackpad.width, 160, 1e-6);
  // Narrower still, the keys would fall under 80 %: stacked.
  const auto squeezed = compute({560, 390}, safe);
  EXPECT_EQ(squeezed.arrangement, Arrangement::stacked);
  EXPECT_TRUE(near(squeezed.keyboard, {47, 242.6, 466, 59.4}));
  // A panel with no height for keys is stacked too.
  EXPECT_EQ(compute({844, 100}, safe).arrangement, Arrangement::stacked);
}

TEST(PanelGeometry, FittedAndCorners) {
  EXPECT_EQ(PG::fitted(2, {0, 0, 100, 100}), (Rect{0, 25, 100, 50}));
  EXPECT_EQ(PG::fitted(0.5, {10, 0, 100, 100}), (Rect{35, 0, 50, 100}));
  EXPECT_EQ(PG::fitted(1.6, {0, 0.5, 100, 100}), (Rect{0, 19, 100, 63}));
  EXPECT_EQ(PG::fitted(0, {1, 2, 3, 4}), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(PG::fitted(1, {1, 2, 0, 4}), (Rect{1, 2, 0, 4}));
  EXPECT_EQ(PG::cornerInsets(true), (PG::CornerInsets{20, 16}));
  EXPECT_EQ(PG::cornerInsets(false), (PG::CornerInsets{12, 8}));
}

}  // namespace panel_geometry_test
}  // namespace tavrin
