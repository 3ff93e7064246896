#include "app/curtain/cover_look.h"

#include <gtest/gtest.h>

namespace qel::app {
namespace cover_look_test {

using tavrin::Rect;
using tavrin::Size;

TEST(CoverLook, TheMarkAndTheTextsStandCentredEighteenApart) {
  struct Case {
    const char* what;
    Size window;
    CoverLook::Placement expected;
  };
  // Mark 58 + 18 + title 30 + 18 + note 20 = 144 high.
  const Case cases[] = {
      {"a wide screen", {1920, 1080}, {{928, 468, 64, 58}, {760, 544, 400, 30}, {860, 592, 200, 20}}},
      {"odd sizes keep halves", {1001, 145}, {{468.5, 0.5, 64, 58}, {300.5, 76.5, 400, 30}, {400.5, 124.5, 200, 20}}},
      {"too small: cut at both ends", {300, 100}, {{118, -22, 64, 58}, {-50, 54, 400, 30}, {50, 102, 200, 20}}},
  };
  for (const auto& c : cases) EXPECT_EQ(CoverLook::place(c.window, {400, 30}, {200, 20}), c.expected) << c.what;
}

}  // namespace cover_look_test
}  // namespace qel::app
