#include "app/guide/first_run_guide_policy.h"

#include <gtest/gtest.h>

namespace qel::app {
namespace first_run_guide_policy_test {

using Policy = FirstRunGuidePolicy;
using Step = Policy::Step;

TEST(FirstRunGuidePolicyTest, PagesAndRawValues) {
  EXPECT_EQ(Policy::steps(true),
            (std::vector<Step>{Step::hello, Step::screen, Step::input, Step::connect, Step::ready}));
  EXPECT_EQ(Policy::steps(false),
            (std::vector<Step>{Step::hello, Step::tailscale, Step::screen, Step::input, Step::connect, Step::ready}));
  for (const auto step : Policy::allSteps) EXPECT_EQ(Policy::step(Policy::rawValue(step)), step);
  for (const char* other : {"Ready", "", "hello ", "tail"}) EXPECT_EQ(Policy::step(other), std::nullopt) << other;
  EXPECT_EQ(std::string(Policy::stepKey.key), "firstRunGuideStep");
  EXPECT_EQ(std::string(Policy::doneKey.key), "firstRunGuideDone");
  EXPECT_EQ(std::string(Policy::askedScreenKey.key), "firstRunAskedScreenCapture");
  EXPECT_EQ(std::string(Policy::askedInputKey.key), "firstRunAskedAccessibility");
}

TEST(FirstRunGuidePolicyTest, StartIndex) {
  const auto five = Policy::steps(true);
  const auto six = Policy::steps(false);
  struct Case {
    std::optional<std::string> saved;
    const std::vector<Step>* pages;
    bool screen;
    bool input;
    size_t index;
  };
  const Case cases[] = {
      {std::nullopt, &six, true, true, 0},
      {"connect", &five, false, false, 3},
      {"connect", &six, true, true, 4},
      {"screen", &five, true, true, 3},   // both given: on to connect
      {"screen", &five, true, false, 2},  // only capture: input
      {"screen", &five, false, false, 1},
      {"input", &six, false, true, 4},
      {"tailscale", &five, false, false, 1},  // the address came meanwhile: screen
      {"tailscale", &five, true, true, 3},
      {"tailscale", &six, true, true, 1},  // the page itself is never passed over
      {"hello", &six, true, true, 0},
      {"ready", &five, false, false, 4},
      {"ready", &six, true, true, 5},
      {"Ready", &six, true, true, 0},
      {"", &six, true, true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Policy::startIndex(c.saved, *c.pages, c.screen, c.input), c.index)
        << c.saved.value_or("(none)") << " of " << c.pages->size() << " " << c.screen << c.input;
  EXPECT_EQ(Policy::startIndex("screen", {}, true, true), 0u);
  // Passing over stops at the last page, even one that could be passed too.
  const std::vector<Step> permissionsOnly{Step::screen, Step::input};
  EXPECT_EQ(Policy::startIndex("screen", permissionsOnly, true, true), 1u);
  // A saved step none of whose followers is listed: the last page.
  const std::vector<Step> early{Step::hello, Step::tailscale};
  EXPECT_EQ(Policy::startIndex("connect", early, false, false), 1u);
}

TEST(FirstRunGuidePolicyTest, OpensAtLaunchAndAskedBefore) {
  for (bool token : {false, true})
    for (bool screen : {false, true})
      for (bool input : {false, true}) {
        EXPECT_FALSE(Policy::opensAtLaunch(true, std::nullopt, token, screen, input));
        EXPECT_FALSE(Policy::opensAtLaunch(true, "screen", token, screen, input));
        EXPECT_TRUE(Policy::opensAtLaunch(false, "ready", token, screen, input));
        EXPECT_EQ(Policy::opensAtLaunch(false, std::nullopt, token, screen, input), !(token && screen && input));
      }
  EXPECT_TRUE(Policy::askedBefore(true, std::nullopt));
  EXPECT_FALSE(Policy::askedBefore(true, "hello"));
  EXPECT_FALSE(Policy::askedBefore(false, std::nullopt));
  EXPECT_FALSE(Policy::askedBefore(false, "screen"));
}

}  // namespace first_run_guide_policy_test
}  // namespace qel::app
