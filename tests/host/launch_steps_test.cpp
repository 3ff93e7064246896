#include "host/launch_steps.h"

#include <gtest/gtest.h>

#include "core/log.h"

namespace qel::app {
namespace launch_steps_test {

using Words = std::vector<std::string>;

TEST(LaunchStepsTest, StepsFromAnyoneRunOnceInTheTablesOrder) {
  static constexpr std::string_view order[] = {"first", "curtain", "second", "window", "last"};
  LaunchSteps steps(order);
  Words ran;
  auto step = [&](std::string name) { return LaunchStep{name, [&ran, name] { ran.push_back(name); }}; };
  // Two controllers contribute; nobody has a curtain this run.
  steps.add({step("last"), step("first"), step("second")});
  steps.add(step("window"));
  // A step the table does not know never runs.
  steps.add(step("stray"));
  EXPECT_EQ(steps.unplaced(), Words{"stray"});

  tavrin::LogCapture log;
  EXPECT_EQ(steps.run(), (Words{"first", "second", "window", "last"}));
  EXPECT_EQ(ran, (Words{"first", "second", "window", "last"}));
  EXPECT_EQ(log.lines(), Words{"launch: the step stray has no place in the order"});
  // Each runs once.
  EXPECT_TRUE(steps.run().empty());
  EXPECT_EQ(ran.size(), 4u);
}

}  // namespace launch_steps_test
}  // namespace qel::app
