#include "core/lone_line.h"

namespace tavrin {

double LoneLastLine::width(double full, const std::function<std::vector<int>(double)>& layOut) {
  double width = full;
  for (int step = 0;; ++step) {
    width = full * (1.0 - stepShare * step);
    const auto lines = layOut(width);
    const bool alone = lines.size() >= 2 && lines.back() < shortest;
    if (!alone || step == steps) return width;
  }
}

}  // namespace tavrin
