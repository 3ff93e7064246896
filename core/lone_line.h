#pragma once

#include <functional>
#include <vector>

namespace tavrin {

// Japanese breaks between any two characters, so a paragraph often ends on
// a line of one or two ("い。", "す。") that reads as cut off. The lines are
// then laid out a little narrower, a step at a time, until the last one has
// company; after a few steps the narrowest is kept.
struct LoneLastLine {
  // A last line of fewer characters than this is left alone.
  static constexpr int shortest = 3;
  static constexpr int steps = 8;
  static constexpr double stepShare = 0.03;

  // `layOut` lays the text out in lines of the width it is given and
  // returns each line's length in characters. The width to lay out in; the
  // last call of `layOut` was at that width, so its layout may be kept.
  static double width(double full, const std::function<std::vector<int>(double)>& layOut);
};

}  // namespace tavrin
