// The pairing code's modules and picture, without Qt.
#include "app/connect/connect_code.h"

#include <gtest/gtest.h>

#include "app/connect/connect_view_model.h"

namespace qel::app {
namespace connect_code_test {

// A pairing link as the host makes it, with a token of 32 characters.
const std::string link = "corvane://100.101.102.103:5290/#t=Zq8RkP2mVx4sNw7TbYc1Hd6JfLg9Ae3U";

// A finder pattern's 7 × 7 square at (left, top): a dark ring, a light ring
// and a dark 3 × 3 centre.
bool finderAt(const ConnectCode& code, int left, int top) {
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const int ring = std::max(std::abs(x - 3), std::abs(y - 3));
      if (code.dark(left + x, top + y) != (ring != 2)) return false;
    }
  return true;
}

TEST(ConnectCodeTest, ALinkMakesTheSmallestCodeWithItsFindersAndTiming) {
  const auto code = ConnectCode::make(link);
  ASSERT_TRUE(code);
  // 66 bytes need version 5 at medium correction: 37 modules a side.
  EXPECT_EQ(code->modules(), 37);
  EXPECT_TRUE(finderAt(*code, 0, 0));
  EXPECT_TRUE(finderAt(*code, code->modules() - 7, 0));
  EXPECT_TRUE(finderAt(*code, 0, code->modules() - 7));
  for (int at = 8; at < code->modules() - 8; ++at) {
    EXPECT_EQ(code->dark(at, 6), at % 2 == 0) << at;
    EXPECT_EQ(code->dark(6, at), at % 2 == 0) << at;
  }
  // The library is deterministic: the same text, the same modules.
  EXPECT_EQ(ConnectCode::make(link), code);
  EXPECT_NE(ConnectCode::make(link + "x"), code);
}

TEST(ConnectCodeTest, ThePictureIsTenPixelsAModuleInsideAOneModuleWhiteBorder) {
  const auto code = ConnectCode::make(link);
  ASSERT_TRUE(code);
  const int side = code->pictureSide();
  ASSERT_EQ(side, (code->modules() + 2) * 10);
  const auto pixels = code->picture();
  ASSERT_EQ(pixels.size(), size_t(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const int mx = x / 10 - 1, my = y / 10 - 1;
      const bool inside = mx >= 0 && my >= 0 && mx < code->modules() && my < code->modules();
      const uint8_t want = inside && code->dark(mx, my) ? 0 : 255;
      ASSERT_EQ(pixels[size_t(y) * side + x], want) << x << "," << y;
    }
}

TEST(ConnectCodeTest, NoCodeForATextNoCodeCanHold) {
  // Version 40 at medium correction holds 2331 bytes.
  EXPECT_TRUE(ConnectCode::make(std::string(2331, 'a')));
  EXPECT_FALSE(ConnectCode::make(std::string(2332, 'a')));
  EXPECT_FALSE(ConnectCode::make(""));
}

TEST(ConnectViewModelTest, TheLabelTurnsAtTheFirstPressAndTheActionRunsEveryTime) {
  int copies = 0;
  ConnectViewModel view([&] { ++copies; });
  EXPECT_EQ(view.buttonTitle(), "URL をコピー（2 分で消えます）");
  view.press();
  EXPECT_EQ(view.buttonTitle(), "コピーしました（2 分で消えます）");
  view.press();
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(view.buttonTitle(), "コピーしました（2 分で消えます）");
  // A copy that does nothing (no address left) still turns the label.
  ConnectViewModel idle(nullptr);
  idle.press();
  EXPECT_TRUE(idle.copied());
  EXPECT_EQ(ConnectViewModel([] {}).buttonTitle(), "URL をコピー（2 分で消えます）");
}

}  // namespace connect_code_test
}  // namespace qel::app
