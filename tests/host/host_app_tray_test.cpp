#include <gtest/gtest.h>

#include <mutex>

#include "host/host_app.h"
#include "platform/fake/environment.h"
#include "platform/fake/tray_icon.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace {

// The icons a tray view was asked to show, read from the test's thread.
struct ShownIcons {
  std::mutex mutex;
  std::vector<TrayIconLook> looks;
  std::vector<TrayIconLook> taken() {
    std::lock_guard lock(mutex);
    return looks;
  }
};

class IconRecorder final : public TrayView {
 public:
  explicit IconRecorder(std::shared_ptr<ShownIcons> shown) : shown_(std::move(shown)) {}
  void build(Handlers) override {}
  void showIcon(const TrayIconLook& look) override {
    std::lock_guard lock(shown_->mutex);
    shown_->looks.push_back(look);
  }
  void showMenu(const std::vector<MenuEntry>&) override {}
  void installMainMenu(const std::vector<MenuEntry>&) override {}

 private:
  std::shared_ptr<ShownIcons> shown_;
};

// The host with a tray draws its icon at launch and follows the kit's
// problem reports; without one (headless) it has no tray at all.
TEST(HostAppTray, TheTrayDrawsAtLaunchAndFollowsTheKitsProblems) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  auto shown = std::make_shared<ShownIcons>();
  HostApp::Setup setup{{0, true}, environment, {}, 2};
  setup.desktop.tray = std::make_shared<platform::fake::TrayIcon>();
  setup.trayView.makeView = [shown] { return std::make_unique<IconRecorder>(shown); };
  HostApp app(std::move(setup));
  app.start({});
  ASSERT_TRUE(app.tray());
  // The tray application has the one clipboard window model; headless none.
  EXPECT_TRUE(app.shelfPanel());
  auto icons = shown->taken();
  ASSERT_FALSE(icons.empty());
  EXPECT_EQ(icons.back(), (TrayIconLook{TrayIconLook::Badge::error, "Tailscale のアドレスが見つかりません", false}));

  environment->fakeInterfaces()->set(std::vector<platform::InterfaceAddress>{
      {"tailscale0", platform::InterfaceAddress::Family::ipv4, "100.64.0.9", true}});
  app.kit().hostStatus()->checkProblems();
  EXPECT_TRUE(tavrin::test::waitUntil([&] {
    const auto now = shown->taken();
    return now.back() == TrayIconLook{TrayIconLook::Badge::none, "Tavrin Veru: 待機中", true};
  }));
  app.stop();

  tavrin::test::TempHome headlessHome;
  HostApp headless({{0, true}, std::make_shared<platform::fake::Environment>(headlessHome.paths()), {}, 2});
  headless.start({});
  EXPECT_FALSE(headless.tray());
  EXPECT_FALSE(headless.shelfPanel());
  headless.stop();
}

}  // namespace
}  // namespace qel::app
