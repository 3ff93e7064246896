#include "platform/linux/randr_display_configuration.h"

#include <gtest/gtest.h>

#include "platform/linux/x11_display_services.h"
#include "tests/support/xvfb.h"

namespace platform::linux {
namespace randr_display_configuration_test {

using tavrin::test::Xvfb;

// A private Xvfb whose one output also offers 1280x800 and 1024x768.
class RandrDisplayConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = Xvfb::start(1920, 1080, &error);
    ASSERT_TRUE(xvfb) << error;
    ASSERT_TRUE(xvfb->addModes({{1280, 800}, {1024, 768}}));
    services = X11DisplayServices::open(xvfb->display());
    config = RandrDisplayConfiguration::open(xvfb->display());
    ASSERT_TRUE(services && config);
    const auto ids = services->onlineDisplays();
    ASSERT_TRUE(ids && ids->size() == 1u);
    screen = ids->front();
  }

  std::optional<DisplayMode> find(int w, int h) {
    for (const auto& m : config->modes(screen))
      if (m.width == w && m.height == h) return m;
    return std::nullopt;
  }

  std::unique_ptr<Xvfb> xvfb;
  std::unique_ptr<X11DisplayServices> services;
  std::unique_ptr<RandrDisplayConfiguration> config;
  DisplayID screen = 0;
};

TEST_F(RandrDisplayConfigurationTest, ListsTheMonitorsModesInPixels) {
  const auto modes = config->modes(screen);
  ASSERT_EQ(modes.size(), 3u);
  for (const auto& m : modes) {
    EXPECT_EQ(m.pixelWidth, m.width);
    EXPECT_TRUE(m.usableForDesktop);
  }
  EXPECT_TRUE(find(1280, 800));
  EXPECT_EQ(config->currentMode(screen)->width, 1920);
  EXPECT_TRUE(config->modes(screen + 1).empty());
  EXPECT_FALSE(config->currentMode(screen + 1));
}

TEST_F(RandrDisplayConfigurationTest, HasNoVirtualDisplaysAndNoMirroring) {
  EXPECT_FALSE(config->hasClass("CGVirtualDisplay"));
  EXPECT_FALSE(config->makeVirtualDisplay({}));
  auto change = config->begin();
  ASSERT_TRUE(change);
  EXPECT_NE(change->configureMirror(screen, 0), 0);
}

TEST_F(RandrDisplayConfigurationTest, SwitchesAModeAndGivesTheOriginalBack) {
  const auto mode = find(1024, 768);
  ASSERT_TRUE(mode);
  auto change = config->begin();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->configureMode(screen, *mode), 0);
  EXPECT_EQ(change->complete(ConfigureOption::forAppOnly), 0);
  EXPECT_EQ(config->currentMode(screen)->width, 1024);
  EXPECT_EQ(services->bounds(screen), (tavrin::Rect{0, 0, 1024, 768}));

  // A second change keeps the first original to give back.
  change = config->begin();
  ASSERT_EQ(change->configureMode(screen, *find(1280, 800)), 0);
  ASSERT_EQ(change->complete(ConfigureOption::forAppOnly), 0);
  config->restorePermanentConfiguration();
  EXPECT_EQ(config->currentMode(screen)->width, 1920);
  EXPECT_EQ(services->bounds(screen), (tavrin::Rect{0, 0, 1920, 1080}));
}

TEST_F(RandrDisplayConfigurationTest, RefusesAModeTheMonitorDoesNotOffer) {
  auto change = config->begin();
  DisplayMode foreign = *find(1024, 768);
  foreign.handle = 0x7fffff;
  EXPECT_NE(change->configureMode(screen, foreign), 0);
  EXPECT_NE(change->configureMode(screen + 1, *find(1024, 768)), 0);
  EXPECT_EQ(change->complete(ConfigureOption::forAppOnly), 0);
  EXPECT_EQ(config->currentMode(screen)->width, 1920);
}

TEST_F(RandrDisplayConfigurationTest, ClosingGivesAChangedModeBack) {
  auto change = config->begin();
  ASSERT_EQ(change->configureMode(screen, *find(1280, 800)), 0);
  ASSERT_EQ(change->complete(ConfigureOption::forAppOnly), 0);
  change.reset();
  config.reset();
  EXPECT_EQ(services->bounds(screen), (tavrin::Rect{0, 0, 1920, 1080}));
}

}  // namespace randr_display_configuration_test
}  // namespace platform::linux
