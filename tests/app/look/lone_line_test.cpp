// A paragraph never ends on a line of one or two characters.
#include "app/look/lone_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qel::app {
namespace lone_line_test {

// Lines of `count` characters, each 10 wide, broken wherever one is full.
std::vector<int> fixedWidth(int count, double width) {
  const int perLine = std::max(1, int(width / 10));
  std::vector<int> lines;
  for (int left = count; left > 0; left -= perLine) lines.push_back(std::min(left, perLine));
  return lines;
}

TEST(LoneLastLineTest, NarrowsUntilTheLastLineHasCompany) {
  struct Case {
    int characters;
    double chosen;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {20, 100, {10, 10}},                    // fills its lines: as it is
      {25, 100, {10, 10, 5}},                 // a last line of five: as it is
      {23, 100, {10, 10, 3}},                 // three keep each other company
      {22, 97, {9, 9, 4}},                    // "す。" alone: one step narrower
      {21, 97, {9, 9, 3}},    {2, 100, {2}},  // a single short line is not alone
      {0, 100, {}},
  };
  for (const auto& test : cases) {
    std::vector<int> last;
    const double chosen =
        LoneLastLine::width(100, [&](double width) { return last = fixedWidth(test.characters, width); });
    EXPECT_DOUBLE_EQ(chosen, test.chosen) << test.characters;
    EXPECT_EQ(last, test.lines) << test.characters << ": the last layout is the chosen one";
  }
}

TEST(LoneLastLineTest, GivesUpAtTheNarrowestStep) {
  int calls = 0;
  const double chosen = LoneLastLine::width(100, [&](double) {
    ++calls;
    return std::vector<int>{10, 1};
  });
  EXPECT_EQ(calls, LoneLastLine::steps + 1);
  EXPECT_DOUBLE_EQ(chosen, 100 * (1 - LoneLastLine::stepShare * LoneLastLine::steps));
}

}  // namespace lone_line_test
}  // namespace qel::app
