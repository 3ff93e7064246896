#include "hostkit/display/fit_mode_choice.h"

#include <cmath>
#include <limits>

namespace qel {

double FitModeChoice::cost(int width, int height, const Mode& mode) {
  if (mode.width <= 0 || mode.height <= 0) return std::numeric_limits<double>::infinity();
  const double w = width, h = height, mw = mode.width, mh = mode.height;
  const double aspect = std::abs(std::log(mw / mh) - std::log(w / h));
  const double area = std::abs(std::log(mw * mh) - std::log(w * h));
  const bool hiDPI = mode.width < mode.pixelWidth;
  return 4 * aspect + 0.5 * area + (hiDPI ? 0 : 0.15);
}

std::optional<size_t> FitModeChoice::best(int width, int height, const std::vector<Mode>& modes) {
  if (width <= 0 || height <= 0 || modes.empty()) return std::nullopt;
  size_t best = 0;
  double lowest = cost(width, height, modes[0]);
  for (size_t i = 1; i < modes.size(); ++i) {
    const double c = cost(width, height, modes[i]);
    if (c < lowest) {
      lowest = c;
      best = i;
    }
  }
  return best;
}

}  // namespace qel
