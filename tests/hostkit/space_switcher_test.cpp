#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/input/space_switcher.h"
#include "platform/fake/spaces.h"

namespace qel {
namespace space_switcher_test {

using Info = platform::Spaces::Info;

struct Step {
  double after;  // seconds since the previous step
  bool toRight;
};

struct SwitchCase {
  const char* name;
  std::optional<Info> reported;
  std::vector<Step> steps;
  std::vector<uint32_t> switches;  // every index asked of the system
  std::vector<std::string> lines;  // every line logged, in order
  bool refusing = false;
  bool supported = true;
};

// The system's reading lags behind (the stand-in keeps reporting what it was
// given) unless a case says otherwise.
const std::vector<SwitchCase> switchCases = {
    {"QuickPressesCountFromThePrediction",
     Info{0, 4},
     {{0, true}, {0.2, true}, {0.2, true}, {0.2, true}},
     {1, 2, 3},
     {"space right: from desktop 1 of 4", "space right: from desktop 1 of 4", "space right: from desktop 1 of 4",
      "space right skipped: desktop 1 of 4"}},
    {"APredictionOlderThanASecondGivesWayToTheSystem",
     Info{0, 4},
     {{0, true}, {0.5, true}, {1.1, true}},
     {1, 2, 1},
     {"space right: from desktop 1 of 4", "space right: from desktop 1 of 4", "space right: from desktop 1 of 4"}},
    {"LeftOnTheFirstDesktopIsSkipped", Info{0, 4}, {{0, false}}, {}, {"space left skipped: desktop 1 of 4"}},
    {"RightOnTheLastDesktopIsSkipped", Info{3, 4}, {{0, true}}, {}, {"space right skipped: desktop 4 of 4"}},
    {"LeftThenRightWithinASecondReturns",
     Info{2, 4},
     {{0, false}, {0.3, true}},
     {1, 2},
     {"space left: from desktop 3 of 4", "space right: from desktop 3 of 4"}},
    {"ARefusedSwitchKeepsThePrediction",
     Info{0, 4},
     {{0, true}, {0.2, true}},
     {1, 2},
     {"space right: from desktop 1 of 4", "space switch could not be posted", "space right: from desktop 1 of 4",
      "space switch could not be posted"},
     true},
    {"AnUnreadableListSwitchesNothing", std::nullopt, {{0, true}}, {}, {"could not read the Spaces list"}},
    {"WithoutDesktopsNothingIsAsked",
     Info{0, 4},
     {{0, true}},
     {},
     {"space switching needs a window manager with virtual desktops"},
     false,
     false},
};

class SpaceSwitcherTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SpaceSwitcherTest, Moves) {
  const auto& c = GetParam();
  auto timeline = tavrin::ManualTimeline::make();
  auto spaces = std::make_shared<platform::fake::Spaces>();
  spaces->setInfo(c.reported);
  spaces->setRefusing(c.refusing);
  spaces->setSupported(c.supported);
  SpaceSwitcher switcher(spaces, std::make_shared<tavrin::ManualClock>(timeline));
  tavrin::LogCapture log;
  for (const auto& step : c.steps) {
    timeline->advance(step.after);
    switcher.move(step.toRight);
  }
  EXPECT_EQ(spaces->switches(), c.switches);
  EXPECT_EQ(log.lines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpaceSwitcherTest, ::testing::ValuesIn(switchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpaceSwitcherTest, NoDesktopLayerRefusesEveryMove) {
  auto timeline = tavrin::ManualTimeline::make();
  SpaceSwitcher switcher(nullptr, std::make_shared<tavrin::ManualClock>(timeline));
  tavrin::LogCapture log;
  switcher.move(true);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"space switching needs a window manager with virtual desktops"});
  EXPECT_FALSE(switcher.navigator().predicted);
}

}  // namespace space_switcher_test
}  // namespace qel
