#include "platform/linux/x11_display_services.h"

#include <gtest/gtest.h>

#include "tests/support/xvfb.h"

namespace platform::linux {
namespace x11_display_services_test {

using tavrin::Rect;
using tavrin::test::Xvfb;

class X11DisplayServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = Xvfb::start(3200, 1200, &error);
    ASSERT_TRUE(xvfb) << error;
    services = X11DisplayServices::open(xvfb->display());
    ASSERT_TRUE(services);
  }

  DisplayID idAt(double x, double y) {
    for (DisplayID id : services->onlineDisplays().value_or(std::vector<DisplayID>{})) {
      const Rect r = services->bounds(id);
      if (r.x == x && r.y == y) return id;
    }
    return 0;
  }

  std::unique_ptr<Xvfb> xvfb;
  std::unique_ptr<X11DisplayServices> services;
};

TEST_F(X11DisplayServicesTest, UnreachableDisplayGivesNothing) {
  EXPECT_EQ(X11DisplayServices::open("/nonexistent/socket:0"), nullptr);
}

TEST_F(X11DisplayServicesTest, PlainScreenIsOneDisplay) {
  const auto ids = services->onlineDisplays();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 1u);
  EXPECT_EQ(services->mainDisplay(), ids->front());
  EXPECT_EQ(services->bounds(ids->front()), (Rect{0, 0, 3200, 1200}));
  EXPECT_EQ(services->mirrorSource(ids->front()), 0u);
}

TEST_F(X11DisplayServicesTest, ListsBothMonitorsWithTheirSizes) {
  ASSERT_TRUE(xvfb->setMonitors({{"eDP-1", 0, 0, 1280, 800, false}, {"DP-2", 1280, 0, 1920, 1200, true}}));
  const auto ids = services->onlineDisplays();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);
  const DisplayID panel = idAt(0, 0);
  const DisplayID external = idAt(1280, 0);
  ASSERT_NE(panel, 0u);
  ASSERT_NE(external, 0u);
  EXPECT_EQ(services->bounds(panel), (Rect{0, 0, 1280, 800}));
  EXPECT_EQ(services->bounds(external), (Rect{1280, 0, 1920, 1200}));
  EXPECT_EQ(services->mainDisplay(), external);  // the primary monitor
  EXPECT_TRUE(services->isBuiltIn(panel));
  EXPECT_FALSE(services->isBuiltIn(external));
  EXPECT_FALSE(services->isBuiltIn(12345));  // not a monitor: no protocol error either
  EXPECT_EQ(services->bounds(12345), Rect{});

  // Ids name the monitor, not its place: rearranging keeps them.
  ASSERT_TRUE(xvfb->setMonitors({{"eDP-1", 1920, 0, 1280, 800, true}, {"DP-2", 0, 0, 1920, 1200, false}}));
  EXPECT_EQ(idAt(1920, 0), panel);
  EXPECT_EQ(idAt(0, 0), external);
  EXPECT_EQ(services->mainDisplay(), panel);
}

TEST_F(X11DisplayServicesTest, ClonesMirrorThePrimaryOne) {
  ASSERT_TRUE(xvfb->setMonitors({{"HDMI-1", 0, 0, 1920, 1080, false}, {"DP-1", 0, 0, 1920, 1080, true}}));
  const auto ids = services->onlineDisplays();
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 2u);
  const DisplayID primary = services->mainDisplay();
  const DisplayID other = (*ids)[0] == primary ? (*ids)[1] : (*ids)[0];
  EXPECT_EQ(services->mirrorSource(primary), 0u);
  EXPECT_EQ(services->mirrorSource(other), primary);
}

}  // namespace x11_display_services_test
}  // namespace platform::linux
