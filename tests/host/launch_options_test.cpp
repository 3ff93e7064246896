#include "host/launch_options.h"

#include <gtest/gtest.h>

namespace qel::app {
namespace launch_options_test {

using Mode = LaunchOptions::Mode;

TEST(LaunchOptions, ScreenshotSwitchesComeFirstOtherArgumentsAreLinksAndAnythingUnknownIsAnError) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<LaunchOptions> options;  // nothing: an error
  };
  const Case cases[] = {
      {{}, LaunchOptions{Mode::normal, {}}},
      {{"--headless"}, LaunchOptions{Mode::headless, {}}},
      {{"-ShelfPanelSnapshot", "/tmp/a"}, LaunchOptions{Mode::shelfPanelSnapshot, "/tmp/a"}},
      {{"-OnboardingSnapshot", "/tmp/b"}, LaunchOptions{Mode::onboardingSnapshot, "/tmp/b"}},
      // The clipboard window's switch wins wherever it stands.
      {{"-OnboardingSnapshot", "/tmp/b", "-ShelfPanelSnapshot", "/tmp/a"},
       LaunchOptions{Mode::shelfPanelSnapshot, "/tmp/a"}},
      {{"--headless", "-OnboardingSnapshot", "/tmp/b", "--what"}, LaunchOptions{Mode::onboardingSnapshot, "/tmp/b"}},
      // The clipboard window's switch with nothing after it starts as usual.
      {{"-ShelfPanelSnapshot"}, LaunchOptions{Mode::normal, {}}},
      {{"--headless", "-ShelfPanelSnapshot"}, LaunchOptions{Mode::headless, {}}},
      // The guide's switch as the last argument starts the application.
      {{"-OnboardingSnapshot"}, LaunchOptions{Mode::normal, {}}},
      {{"--headless", "-OnboardingSnapshot"}, LaunchOptions{Mode::headless, {}}},
      {{"-OnboardingSnapshot", ""}, std::nullopt},
      {{"-OnboardingSnapshot", "--headless"}, LaunchOptions{Mode::onboardingSnapshot, "--headless"}},
      {{"-ShelfPanelSnapshot", ""}, std::nullopt},
      {{"--headless", "--tray"}, std::nullopt},
      {{"headless"}, std::nullopt},
      // Other arguments are links, in order, whatever the mode.
      {{"tavrin-link://copy?id=a", "--headless", "TAVRIN-LINK://COPY?id=b"},
       LaunchOptions{Mode::headless, {}, {"tavrin-link://copy?id=a", "TAVRIN-LINK://COPY?id=b"}}},
      {{"tavrin-link://copy?id=a"}, LaunchOptions{Mode::normal, {}, {"tavrin-link://copy?id=a"}}},
      // Only an absolute URL is a link: no path, no line break.
      {{"/tmp/a"}, std::nullopt},
      {{"tavrin-link://copy?id=a\nreopen"}, std::nullopt},
      // Asking for help wins over anything but a screenshot, even a bad option.
      {{"--help"}, LaunchOptions{Mode::help, {}}},
      {{"--headless", "-h", "--what"}, LaunchOptions{Mode::help, {}}},
      {{"-ShelfPanelSnapshot", "/tmp/a", "--help"}, LaunchOptions{Mode::shelfPanelSnapshot, "/tmp/a"}},
  };
  for (const auto& c : cases) {
    const auto parsed = LaunchOptions::parse(c.arguments);
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    if (c.options) {
      ASSERT_TRUE(std::holds_alternative<LaunchOptions>(parsed)) << shown;
      EXPECT_EQ(std::get<LaunchOptions>(parsed), *c.options) << shown;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << shown;
      EXPECT_FALSE(std::get<std::string>(parsed).empty()) << shown;
    }
  }
}

}  // namespace launch_options_test
}  // namespace qel::app
