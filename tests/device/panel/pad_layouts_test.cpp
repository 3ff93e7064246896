#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "device/keyboard/keyboard_layouts.h"
#include "device/panel/panel_geometry.h"
#include "tests/device/panel/panel_expect.h"

namespace tavrin {
namespace pad_layouts_test {

namespace PG = PanelGeometry;

constexpr Size kTablet{1024, 768};
constexpr PanelInsets kTabletSafe{24, 0, 20, 0};

// padSplit's own fitting rule for key size k.
bool splitFits(Size size, double k) {
  const auto halves = KeyboardLayouts::evenHalfWidths(KeyboardLayoutKind::jis, k);
  return std::round(size.height * 0.45) >= k * 5.62 + 41 && size.width - 24 - 16 - halves.left - halves.right >= 124;
}

TEST(PanelGeometry, PadSplitKeySize) {
  // The halves with 124 points between them allow keys of at most 53 on 1000
  // points: 70 starts at 56 and steps down to it.
  ASSERT_TRUE(splitFits(kTablet, 53));
  ASSERT_FALSE(splitFits(kTablet, 54));
  const auto split = PG::padSplit(kTablet, kTabletSafe, 1.6, false, KeyboardLayoutKind::jis, 70);
  EXPECT_DOUBLE_EQ(split.rowHeight, 53);
  const double height = 53 * 5.62 + 41;
  EXPECT_TRUE(near(split.layout.keyboard, {12, 748 - height, 1000, height}));
  const auto halves = KeyboardLayouts::evenHalfWidths(KeyboardLayoutKind::jis, 53);
  EXPECT_NEAR(split.halvesGap, (1012 - 8 - halves.right) - (20 + halves.left), 1e-9);
  EXPECT_TRUE(
      near(split.layout.trackpad, {32 + halves.left, split.layout.keyboard.y + 8, split.halvesGap - 24, height - 8}));
  EXPECT_TRUE(near(split.layout.panel, {0, split.layout.keyboard.y - 6, 1024, 768 - split.layout.keyboard.y + 6}));
  EXPECT_TRUE(near(split.layout.screenArea, {68, 24, 888, split.layout.keyboard.y - 36}));
  EXPECT_EQ(split.layout.modeButton, button(12, 24));
  EXPECT_EQ(split.layout.settingsButton, button(968, 24));

  // On a low screen the height decides: 45 % of 700 holds rows for keys of 48.
  const Size low{1366, 700};
  ASSERT_TRUE(splitFits(low, 48));
  ASSERT_FALSE(splitFits(low, 49));
  EXPECT_DOUBLE_EQ(PG::padSplit(low, kTabletSafe, 1.6, false, KeyboardLayoutKind::jis, 56).rowHeight, 48);

  // A size that fits is kept; one rounded to 24 or less is used untested.
  EXPECT_DOUBLE_EQ(PG::padSplit(kTablet, kTabletSafe, 1.6, false, KeyboardLayoutKind::jis, 43.6).rowHeight, 44);
  const Size tiny{300, 200};
  EXPECT_DOUBLE_EQ(PG::padSplit(tiny, {}, 1.6, false, KeyboardLayoutKind::us, 24.4).rowHeight, 24);
  EXPECT_DOUBLE_EQ(PG::padSplit(tiny, {}, 1.6, false, KeyboardLayoutKind::us, 40).rowHeight, 24);
}

TEST(PanelGeometry, PadSplitOverlay) {
  const auto split = PG::padSplit(kTablet, kTabletSafe, 1.6, true, KeyboardLayoutKind::us, 44);
  EXPECT_EQ(split.layout.screenArea, (Rect{0, 0, 1024, 768}));
  EXPECT_EQ(split.layout.video, (Rect{0, 64, 1024, 640}));
  EXPECT_EQ(split.layout.panel, Rect{});
  EXPECT_EQ(split.layout.trackpad, Rect{});
  EXPECT_DOUBLE_EQ(split.rowHeight, 44);
}

TEST(PanelGeometry, PadFlick) {
  const Size size{1366, 1024};
  // Keys clamped to 24 … 56 without a fitting test.
  const auto big = PG::padFlick(size, {}, 1.6, false, 70);
  EXPECT_EQ(big.keyboard, (Rect{12, 1016 - 325, 504, 325}));
  EXPECT_EQ(big.trackpad, (Rect{1366 - 12 - 382, 691, 382, 325}));
  EXPECT_EQ(big.panel, Rect{});
  EXPECT_EQ(big.screenArea, (Rect{0, 0, 1366, 1024}));
  const auto small = PG::padFlick(size, {}, 1.6, true, 10);
  EXPECT_EQ(small.keyboard, (Rect{1366 - 12 - 216, 1016 - 173, 216, 173}));
  EXPECT_EQ(small.trackpad, (Rect{12, 843, 382, 173}));
  EXPECT_EQ(small.modeButton, button(12, 12));
  EXPECT_EQ(small.settingsButton, button(1310, 12));
}

TEST(PanelGeometry, PadFloat) {
  const auto layout = PG::padFloat(kTablet, kTabletSafe, 1.6, false, 44);
  // 44 needs 44 × 14.5 + 81 + 224 = 943 of the 1000 points and 288.28 of half the height.
  EXPECT_TRUE(near(layout.keyboard, {12, 748 - 288.28, 719, 288.28}));
  EXPECT_TRUE(near(layout.trackpad, {1012 - 257, 748 - 288.28, 257, 288.28}));
  const auto left = PG::padFloat(kTablet, kTabletSafe, 1.6, true, 56);
  EXPECT_NEAR(left.keyboard.width, 47 * 14.5 + 81, 1e-9) << "the widest keys that fit";
  EXPECT_DOUBLE_EQ(left.keyboard.maxX(), 1012);
  EXPECT_DOUBLE_EQ(left.trackpad.x, 12);

  // Too small even for 24: 24 all the same, and the trackpad keeps what the arithmetic gives.
  const auto tiny = PG::padFloat({400, 300}, {}, 1.6, false, 44);
  EXPECT_TRUE(near(tiny.keyboard, {12, 116.12, 429, 175.88}));
  EXPECT_TRUE(near(tiny.trackpad, {465, 116.12, -77, 175.88}));
}

TEST(PanelGeometry, Floating) {
  const Size screen{1000, 800};
  const Rect fallback{10, 20, 300, 200};
  const Size minimum = PG::floatMinimum;
  EXPECT_EQ(PG::floating(Rect{0.5, 0.5, 2, 0.1}, fallback, screen, minimum), (Rect{0, 400, 1000, 120}));
  EXPECT_EQ(PG::floating(Rect{0.5, 0.5, 0.2, 0.2}, fallback, screen, {2000, 2000}), (Rect{0, 0, 1000, 800}));
  EXPECT_EQ(PG::floating(Rect{0.9, 0.9, 0.2, 0.2}, fallback, screen, minimum), (Rect{800, 640, 200, 160}));
  EXPECT_EQ(PG::floating(Rect{-0.5, -1, 0.2, 0.2}, fallback, screen, minimum), (Rect{0, 0, 200, 160}));
  EXPECT_EQ(PG::floating(std::nullopt, fallback, screen, minimum), fallback);
  EXPECT_EQ(PG::floating(Rect{0, 0, 0.5, 0.5}, fallback, {0, 800}, minimum), fallback);
  EXPECT_EQ(PG::floating(Rect{0, 0, 0.5, 0.5}, fallback, {1000, -1}, minimum), fallback);

  EXPECT_EQ(PG::fraction({100, 200, 300, 400}, {0, 800}), Rect{});
  EXPECT_EQ(PG::fraction({100, 200, 300, 400}, {1000, 0}), Rect{});
  EXPECT_EQ(PG::fraction({100, 200, 300, 400}, screen), (Rect{0.1, 0.25, 0.3, 0.5}));
  // Round trip: the rectangle comes back, made integral.
  const Rect placed{100.5, 200.25, 300, 150};
  EXPECT_EQ(PG::floating(PG::fraction(placed, screen), fallback, screen, minimum), placed.integral());
  // Across a size change it keeps its share of the screen.
  EXPECT_EQ(PG::floating(PG::fraction({100, 200, 300, 200}, screen), fallback, {2000, 1600}, minimum),
            (Rect{200, 400, 600, 400}));
}

}  // namespace pad_layouts_test
}  // namespace tavrin
