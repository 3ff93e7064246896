#include "host/host_app.h"

#include <gtest/gtest.h>

#include "hostkit/screen_capture.h"
#include "platform/fake/environment.h"
#include "tests/support/temp_home.h"

namespace qel::app {
namespace {

TEST(HostAppTest, TheMuteSettingStartsOnAndReachesTheCapture) {
  struct Case {
    const char* what;
    std::optional<bool> stored;
    bool muted;
  };
  const Case cases[] = {
      {"never chosen", std::nullopt, true},
      {"turned off", false, false},
      {"turned on", true, true},
  };
  for (const auto& c : cases) {
    tavrin::test::TempHome home;
    auto environment = std::make_shared<platform::fake::Environment>(home.paths());
    if (c.stored) environment->defaults()->set(HostApp::muteSetting, *c.stored);
    HostApp app({{0, false}, environment, {}, 2});
    app.start({});
    auto capture = std::dynamic_pointer_cast<ScreenCapture>(app.kit().screen());
    ASSERT_TRUE(capture) << c.what;
    EXPECT_EQ(capture->muteMac(), c.muted) << c.what;

    // A change of the setting is kept and reaches the capture.
    app.setMuteMac(!c.muted);
    EXPECT_EQ(capture->muteMac(), !c.muted) << c.what;
    EXPECT_EQ(environment->defaults()->isTrue(HostApp::muteSetting), !c.muted) << c.what;
    app.stop();
  }
}

}  // namespace
}  // namespace qel::app
