#include "hostkit/display/fit_mode_choice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel {
namespace fit_mode_choice_test {

using Mode = FitModeChoice::Mode;

const Mode hiDPI1280{1280, 800, 2560, 1600};
const Mode plain1280{1280, 800, 1280, 800};
const Mode plain1024{1024, 768, 1024, 768};
const Mode plain1920{1920, 1080, 1920, 1080};
const Mode hiDPI1440{1440, 900, 2880, 1800};

TEST(FitModeChoice, PicksByAspectThenAreaThenHiDPI) {
  struct Case {
    const char* what;
    int width;
    int height;
    std::vector<Mode> modes;
    std::optional<size_t> best;
  };
  const Case cases[] = {
      {"no wanted width", 0, 768, {plain1024}, std::nullopt},
      {"negative height", 1024, -1, {plain1024}, std::nullopt},
      {"no modes", 1024, 768, {}, std::nullopt},
      {"equal cost: the first wins", 1280, 800, {plain1280, plain1280}, 0},
      {"HiDPI wins when second", 1280, 800, {plain1280, hiDPI1280}, 1},
      {"HiDPI wins when first", 1280, 800, {hiDPI1280, plain1280}, 0},
      {"aspect beats area", 1366, 1024, {plain1920, plain1024}, 1},
      {"closest area of one aspect", 1400, 875, {hiDPI1280, hiDPI1440}, 1},
      {"a mode without a size never wins", 800, 600, {{0, 0, 0, 0}, plain1024}, 1},
      {"portrait wanted, landscape offered", 820, 1180, {plain1920, plain1024}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(FitModeChoice::best(c.width, c.height, c.modes), c.best) << c.what;
}

TEST(FitModeChoice, CostWeighsAspectEightTimesTheArea) {
  // Twice as wide: aspect and area both off by ln 2, plus 0.15 for not HiDPI.
  EXPECT_NEAR(FitModeChoice::cost(1000, 500, {2000, 500, 2000, 500}), 4 * std::log(2) + 0.5 * std::log(2) + 0.15,
              1e-12);
  EXPECT_NEAR(FitModeChoice::cost(1000, 500, {1000, 500, 2000, 1000}), 0, 1e-12);
  EXPECT_TRUE(std::isinf(FitModeChoice::cost(1000, 500, {0, 500, 0, 500})));
}

}  // namespace fit_mode_choice_test
}  // namespace qel
