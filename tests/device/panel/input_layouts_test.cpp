#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "device/panel/panel_geometry.h"
#include "tests/device/panel/panel_expect.h"

namespace tavrin {
namespace input_layouts_test {

namespace PG = PanelGeometry;
using Arrangement = PanelLayout::Arrangement;

// A landscape phone with its camera housing on the left or the right.
constexpr Size kLandscape{844, 390};
constexpr PanelInsets kLandscapeSafe{0, 47, 21, 47};

TEST(PanelGeometry, UsesSideLayout) {
  EXPECT_FALSE(PG::usesSideLayout({600, 400}, PanelMode::trackpad));
  EXPECT_TRUE(PG::usesSideLayout(kLandscape, PanelMode::trackpad));
  EXPECT_FALSE(PG::usesSideLayout(kLandscape, PanelMode::macbook));
  EXPECT_FALSE(PG::usesSideLayout(kLandscape, std::nullopt));
  EXPECT_FALSE(PG::usesSideLayout({390, 844}, PanelMode::trackpad));
  EXPECT_FALSE(PG::usesSideLayout({844, 0}, PanelMode::trackpad));
}

TEST(PanelGeometry, SidewaysButtons) {
  // The wider inset is taken for the camera's side when it is not known.
  auto buttons = PG::sidewaysButtons(kLandscape, {0, 80, 21, 0}, 300, std::nullopt);
  EXPECT_EQ(buttons.mode, button(18, 200));      // centred in the inset
  EXPECT_EQ(buttons.settings, button(18, 256));  // ends at `lowest`
  buttons = PG::sidewaysButtons(kLandscape, kLandscapeSafe, 300, false);
  EXPECT_EQ(buttons.mode, button(788, 12));
  EXPECT_EQ(buttons.settings, button(788, 68));
}

TEST(PanelGeometry, LandscapeInput) {
  const auto layout = PG::landscapeInput(kLandscape, kLandscapeSafe, 1.6, 1, PanelMode::macbook, false);
  EXPECT_TRUE(near(layout.panel, {0, 166.2, 844, 223.8}));
  EXPECT_TRUE(near(layout.grabber, {47, 166.2, 750, 32}));
  EXPECT_EQ(layout.valley, Rect{});
  EXPECT_TRUE(near(layout.keyboard, {47, 198.2, 750, 170.8}));
  EXPECT_EQ(layout.trackpad, Rect{});
  EXPECT_TRUE(near(layout.screenArea, {47, 0, 750, 160.2}));
  EXPECT_TRUE(near(layout.video, {293, 0, 258, 161}));
  EXPECT_TRUE(near(layout.modeButton, button(12, 54.2)));
  EXPECT_TRUE(near(layout.settingsButton, button(12, 110.2)));

  const auto trackpad = PG::landscapeInput(kLandscape, kLandscapeSafe, 1.6, 1, PanelMode::trackpad, true);
  EXPECT_TRUE(near(trackpad.panel, {0, 174, 844, 216}));
  EXPECT_TRUE(near(trackpad.valley, {47, 174, 750, 44}));
  EXPECT_EQ(trackpad.grabber, Rect{});
  const auto plain = PG::landscapeInput(kLandscape, kLandscapeSafe, 1.6, 1, PanelMode::trackpad, false);
  EXPECT_DOUBLE_EQ(plain.panel.y, 174);
  EXPECT_TRUE(near(plain.keyboard, {47, 206, 750, 60}));
  EXPECT_TRUE(near(plain.trackpad, {115, 278, 614, 91}));
}

TEST(PanelGeometry, LandscapeSide) {
  const Size size{1024, 700};
  const PanelInsets safe{24, 0, 20, 0};
  const auto left = PG::landscapeSide(size, safe, 1.6, true, std::nullopt, false, true);
  EXPECT_EQ(left.arrangement, Arrangement::sideBySide);
  EXPECT_TRUE(near(left.screenArea, {0, 24, 750, 656}));
  EXPECT_TRUE(near(left.video, {0, 117, 750, 470}));
  EXPECT_TRUE(near(left.panel, {750, 0, 274, 700}));
  EXPECT_TRUE(near(left.valley, {762, 24, 250, 44}));
  EXPECT_TRUE(near(left.keyboard, {762, 74, 250, 60}));
  EXPECT_TRUE(near(left.trackpad, {762, 146, 250, 534}));
  EXPECT_EQ(left.modeButton, button(12, 580));
  EXPECT_EQ(left.settingsButton, button(12, 636));

  const auto right = PG::landscapeSide(size, safe, 1.6, false, std::nullopt, false, true);
  EXPECT_TRUE(near(right.panel, {0, 0, 274, 700}));
  EXPECT_TRUE(near(right.keyboard, {12, 74, 250, 60}));
  EXPECT_EQ(right.modeButton, button(968, 24));
  EXPECT_EQ(right.settingsButton, button(968, 80));

  // Column on the camera's side: the buttons go to the far edge of the column's side.
  const auto same = PG::landscapeSide(size, safe, 1.6, true, true, true, false);
  EXPECT_TRUE(near(same.screenArea, {274, 0, 750, 700}));
  EXPECT_TRUE(near(same.video, {274, 115, 750, 470}));
  EXPECT_TRUE(near(same.keyboard, {12, 24, 250, 60}));
  EXPECT_EQ(same.valley, Rect{});
  EXPECT_EQ(same.modeButton, button(968, 580));
}

TEST(PanelGeometry, InputOnly) {
  const Size size{390, 844};
  const PanelInsets safe{47, 0, 34, 0};
  const auto layout = PG::inputOnly(size, safe, 1, PanelMode::macbook, false);
  EXPECT_EQ(layout.foldY, 422);
  EXPECT_EQ(layout.panel, (Rect{0, 0, 390, 844}));
  EXPECT_TRUE(near(layout.keyboard, {0, 132.96, 390, 277.04}));
  EXPECT_TRUE(near(layout.trackpad, {88, 434, 214, 402}));
  EXPECT_EQ(layout.modeButton, button(20, 784));
  EXPECT_EQ(layout.settingsButton, button(326, 784));

  const auto away = PG::inputOnly(size, safe, 1, PanelMode::macbook, true);
  EXPECT_TRUE(near(away.keyboard, {0, 410, 390, 0}));
  EXPECT_TRUE(near(away.trackpad, {88, 47, 214, 789}));
  // The keyboard never reaches above the top margin.
  const auto large = PG::inputOnly({390, 400}, safe, 1, PanelMode::large, false);
  EXPECT_TRUE(near(large.keyboard, {0, 47, 390, 141}));
}

TEST(PanelGeometry, InputOnlyFolded) {
  const auto upright = PG::inputOnlyFolded({673, 841}, {30, 0, 20, 0}, 1, PanelMode::macbook);
  EXPECT_EQ(upright.layout.foldY, 420.5);
  EXPECT_TRUE(near(upright.layout.valley, {0, 420.5, 673, 52}));
  EXPECT_TRUE(near(upright.layout.grabber, {0, 444.5, 673, 28}));
  EXPECT_TRUE(near(upright.layout.keyboard, {0, 472.5, 673, 277.04}));
  EXPECT_TRUE(near(upright.layout.trackpad, {88, 761.54, 497, 71.46}));
  EXPECT_EQ(upright.layout.modeButton, button(20, 781));
  EXPECT_EQ(upright.layout.settingsButton, button(609, 781));
  EXPECT_TRUE(near(upright.shortcuts, {220, 30, 234, 378.5}));
  EXPECT_TRUE(near(upright.scrollPads[0], {12, 30, 196, 378.5}));
  EXPECT_TRUE(near(upright.scrollPads[1], {466, 30, 196, 378.5}));

  const auto narrow = PG::inputOnlyFolded({560, 841}, {30, 0, 20, 0}, 1, PanelMode::flick);
  EXPECT_TRUE(near(narrow.layout.grabber, {0, 416.5, 560, 32}));
  EXPECT_EQ(narrow.layout.valley, Rect{});
  EXPECT_TRUE(near(narrow.layout.keyboard, {0, 448.5, 560, 241}));

  const auto landscape = PG::inputOnlyFolded(kLandscape, kLandscapeSafe, 1, PanelMode::macbook);
  EXPECT_EQ(landscape.layout.foldY, std::nullopt);
  EXPECT_EQ(landscape.layout.valley, Rect{});
  EXPECT_TRUE(near(landscape.layout.grabber, {47, 210.6, 750, 32}));
  EXPECT_EQ(landscape.layout.arrangement, Arrangement::sideBySide);
  EXPECT_TRUE(near(landscape.layout.keyboard, {47, 242.6, 323.372, 126.4}, 0.001));
  EXPECT_EQ(landscape.layout.modeButton, button(741, 282));
  EXPECT_TRUE(near(landscape.shortcuts, {287, 12, 270, 171}));
  EXPECT_TRUE(near(landscape.scrollPads[0], {47, 12, 228, 171}));
  EXPECT_TRUE(near(landscape.scrollPads[1], {569, 12, 228, 171}));
}

TEST(PanelGeometry, InputOnlySideways) {
  const auto middle = PG::inputOnlySideways(kLandscape, kLandscapeSafe, PanelMode::macbook, false, 0.5);
  EXPECT_DOUBLE_EQ(middle.rowHeight, 45);
  EXPECT_TRUE(near(middle.layout.keyboard, {44, 19, 756, 234}));
  EXPECT_TRUE(near(middle.layout.trackpad, {186, 265, 473, 117}));
  EXPECT_EQ(middle.layout.modeButton, button(64, 330));
  EXPECT_EQ(middle.layout.settingsButton, button(736, 330));
  EXPECT_EQ(middle.layout.panel, (Rect{0, 0, 844, 390}));

  // keysLower outside 0 … 1 acts as its nearest end.
  for (const auto& [lower, y] : {std::pair{-1.0, 12.0}, {0.0, 12.0}, {1.0, 26.0}, {3.0, 26.0}}) {
    const auto moved = PG::inputOnlySideways(kLandscape, kLandscapeSafe, PanelMode::macbook, false, lower);
    EXPECT_DOUBLE_EQ(moved.layout.keyboard.y, y) << lower;
  }
  const auto away = PG::inputOnlySideways(kLandscape, kLandscapeSafe, PanelMode::macbook, true, 0.5);
  EXPECT_TRUE(near(away.layout.keyboard, {44, 136, 756, 0}));
  EXPECT_TRUE(near(away.layout.trackpad, {186, 12, 473, 370}));
  // No inset but the top one: square corners.
  const auto square = PG::inputOnlySideways(kLandscape, {20, 0, 0, 0}, PanelMode::trackpad, false, 0);
  EXPECT_TRUE(near(square.layout.keyboard, {12, 20, 820, 60}));
  EXPECT_EQ(square.layout.modeButton, button(24, 338));
}

TEST(PanelGeometry, InputOnlySplit) {
  const auto split = PG::inputOnlySplit(kLandscape, kLandscapeSafe);
  EXPECT_DOUBLE_EQ(split.rowHeight, 42);
  EXPECT_DOUBLE_EQ(split.halvesGap, 184);
  EXPECT_TRUE(near(split.layout.keyboard, {44, 91.96, 756, 277.04}));
  EXPECT_TRUE(near(split.layout.trackpad, {342, 12, 160, 301}));
  EXPECT_EQ(split.layout.modeButton, button(372, 325));
  EXPECT_EQ(split.layout.settingsButton, button(428, 325));
  // A small screen: the narrowest trackpad, rows of 0.
  const auto small = PG::inputOnlySplit({200, 200}, {});
  EXPECT_DOUBLE_EQ(small.halvesGap, 124);
  EXPECT_DOUBLE_EQ(small.rowHeight, 0);
  EXPECT_TRUE(near(small.layout.keyboard, {12, 151, 176, 41}));
}

// Screens with no room at all give empty rectangles, never negative sizes.
TEST(PanelGeometry, NoRoomGivesEmptyRectangles) {
  const PanelInsets safe{47, 47, 34, 47};
  for (const Size size : {Size{0, 0}, Size{40, 30}, Size{30, 40}}) {
    const auto folded = PG::inputOnlyFolded(size, safe, 1, PanelMode::macbook);
    for (const Rect& r : {folded.shortcuts, folded.scrollPads[0], folded.scrollPads[1]}) {
      EXPECT_GE(r.width, 0) << describe(r);
      EXPECT_GE(r.height, 0) << describe(r);
    }
    std::vector<PanelLayout> layouts{
        PG::compute(size, safe, 1.6, FoldPreference::on, 0.46, 1, PanelMode::macbook, true),
        PG::compute(size, safe, 1.6, FoldPreference::off, 0.46, 1, PanelMode::shelf, false),
        PG::landscapeInput(size, safe, 1.6, 1, PanelMode::trackpad, false),
        PG::landscapeSide(size, safe, 1.6, true, std::nullopt, false, true),
        PG::inputOnly(size, safe, 1, PanelMode::macbook, false),
        folded.layout,
        PG::inputOnlySideways(size, safe, PanelMode::macbook, false, 0.5).layout,
        PG::inputOnlySplit(size, safe).layout,
        PG::padSplit(size, safe, 1.6, false, KeyboardLayoutKind::us, 44).layout,
    };
    for (size_t i = 0; i < layouts.size(); ++i) {
      const auto& l = layouts[i];
      for (const Rect& r : {l.screenArea, l.video, l.panel, l.keyboard, l.trackpad, l.grabber, l.valley}) {
        EXPECT_GE(r.width, 0) << "layout " << i << " " << size.width << "×" << size.height << " " << describe(r);
        EXPECT_GE(r.height, 0) << "layout " << i << " " << size.width << "×" << size.height << " " << describe(r);
      }
    }
  }
}

}  // namespace input_layouts_test
}  // namespace tavrin
