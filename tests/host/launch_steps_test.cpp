#include "host/launch_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "core/log.h"
#include "host/app_delegate.h"

namespace qel::app {
namespace launch_steps_test {

using Words = std::vector<std::string>;
using Id = LaunchStepId;

TEST(LaunchStepsTest, StepsFromAnyoneRunOnceInTheTablesOrder) {
  static constexpr Id order[] = {Id::rememberSavedToken, Id::giveBackInput, Id::startServer, Id::buildMenu,
                                 Id::openGuideIfFirstRun};
  LaunchSteps steps(order);
  Words ran;
  auto step = [&](Id id) { return LaunchStep{id, [&ran, id] { ran.emplace_back(nameOf(id)); }}; };
  // Two features contribute; nobody has a curtain this run.
  steps.add({step(Id::openGuideIfFirstRun), step(Id::rememberSavedToken), step(Id::startServer)});
  steps.add(step(Id::buildMenu));
  // A step the table does not place never runs.
  steps.add(step(Id::makeHotKey));
  EXPECT_EQ(steps.unplaced(), Words{"makeHotKey"});

  tavrin::LogCapture log;
  const Words expected{"rememberSavedToken", "startServer", "buildMenu", "openGuideIfFirstRun"};
  EXPECT_EQ(steps.run(), expected);
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(log.lines(), Words{"launch: the step makeHotKey has no place in the order"});
  // Each runs once.
  EXPECT_TRUE(steps.run().empty());
  EXPECT_EQ(ran.size(), 4u);
}

// Two contributions of one step are a wiring fault, caught as the second
// is added; once the first ran, a later launch may contribute it again.
TEST(LaunchStepsTest, AStepIsContributedOnce) {
  static constexpr Id order[] = {Id::buildMenu};
  LaunchSteps steps(order);
  int runs = 0;
  steps.add({Id::buildMenu, [&] { ++runs; }});
  EXPECT_THROW(steps.add({Id::buildMenu, [&] { runs += 10; }}), std::logic_error);
  steps.run();
  EXPECT_EQ(runs, 1);
  steps.add({Id::buildMenu, [&] { ++runs; }});
  steps.run();
  EXPECT_EQ(runs, 2);
}

// The app root's order places every step once, and each has a name of its own.
TEST(LaunchStepsTest, TheOrderPlacesEveryStepOnce) {
  const auto order = AppDelegate::launchOrder();
  std::set<std::string_view> names;
  for (size_t i = 0; i < launchStepCount; ++i) {
    const auto id = static_cast<Id>(i);
    EXPECT_EQ(std::count(order.begin(), order.end(), id), 1) << nameOf(id);
    EXPECT_FALSE(nameOf(id).empty());
    names.insert(nameOf(id));
  }
  EXPECT_EQ(names.size(), launchStepCount);
  EXPECT_EQ(order.size(), launchStepCount);
}

}  // namespace launch_steps_test
}  // namespace qel::app
