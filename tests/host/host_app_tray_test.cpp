#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>

#include "app/guide/guide_feature.h"
#include "app/settings/link_settings_model.h"
#include "app/settings/settings_window.h"
#include "app/shelf_window/shelf_panel_host.h"
#include "app/tray/tray_feature.h"
#include "core/asio_queue.h"
#include "core/log.h"
#include "host/host_app.h"
#include "hostkit/api/settings_catalogue.h"
#include "hostkit/session/token_store.h"
#include "platform/fake/environment.h"
#include "platform/fake/global_hot_key.h"
#include "platform/fake/tray_icon.h"
#include "tests/support/recording_alerts.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace host_app_tray_test {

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
  void installMainMenu(const std::vector<MenuEntry>&, uint64_t) override {}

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
  setup.views.tray.makeView = [shown] { return std::make_unique<IconRecorder>(shown); };
  HostApp app(std::move(setup));
  app.start({});
  ASSERT_TRUE(app.find<TrayController>());
  // The one set of shared shelf rows, with a tray and headless alike.
  EXPECT_TRUE(app.find<ShelfRows>());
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
  EXPECT_FALSE(headless.find<TrayController>());
  EXPECT_TRUE(headless.find<ShelfRows>());
  headless.stop();
}

// The tray's fix item asks for the permission that is missing: the first
// ask of a new machine leaves it to the system, a later one opens the
// desktop's settings page (given here by the test: this desktop has none).
// A machine that was in use before (a token saved before this launch, no
// guide page saved) has every ask count as a later one.
TEST(HostAppTray, TheFixItemAsksForTheMissingPermission) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  environment->fakeInterfaces()->set(std::vector<platform::InterfaceAddress>{
      {"tailscale0", platform::InterfaceAddress::Family::ipv4, "100.64.0.9", true}});
  environment->capture->setPermitted(false);
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  const auto launch = [&] {
    HostApp::Setup setup{{0, true}, environment, {}, 2};
    setup.main = tavrin::AsioQueue::make(pool, "main");
    setup.desktop.tray = std::make_shared<platform::fake::TrayIcon>();
    setup.desktop.privacyPanes = {"test-pane:screen", "test-pane:input"};
    setup.views.tray.makeView = [shown = std::make_shared<ShownIcons>()] {
      return std::make_unique<IconRecorder>(shown);
    };
    auto main = setup.main;
    auto app = std::make_unique<HostApp>(std::move(setup));
    app->start({});
    return std::pair{std::move(app), main};
  };
  MenuEntry fix;
  fix.action = "fixProblem";

  auto [first, main] = launch();
  EXPECT_FALSE(first->find<GuideFeature>()->askedBefore());
  tavrin::test::runOn(*main, [&] { first->find<TrayController>()->choose(fix); });
  EXPECT_TRUE(environment->fakeWorkspace->opened().empty());
  EXPECT_TRUE(environment->defaults()->isTrue(settings::firstRunAskedScreenCapture.key));
  tavrin::test::runOn(*main, [&] { first->find<TrayController>()->choose(fix); });
  // The pane is opened off the main queue, where the opener may wait for the program it starts.
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return !environment->fakeWorkspace->opened().empty(); }));
  EXPECT_EQ(environment->fakeWorkspace->opened(), std::vector<std::string>{"test-pane:screen"});
  first->stop();

  // A token saved before the launch makes it a machine in use.
  environment->defaults()->remove(settings::firstRunAskedScreenCapture.key);
  environment->fakeKeychain()->seed(
      {TokenStore::service, TokenStore::account, std::string(TokenStore::label), tavrin::Bytes(32, 'A')});
  auto [second, secondMain] = launch();
  EXPECT_TRUE(second->find<GuideFeature>()->askedBefore());
  tavrin::test::runOn(*secondMain, [&] { second->find<TrayController>()->choose(fix); });
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return environment->fakeWorkspace->opened().size() == 2u; }));
  environment->defaults()->set(settings::firstRunGuideStep.key, std::string("screen"));
  EXPECT_FALSE(second->find<GuideFeature>()->askedBefore());
  second->stop();
}

// The settings window as the host drives it: what it was asked, in order.
class SettingsWindowRecorder final : public SettingsWindow {
 public:
  explicit SettingsWindowRecorder(std::shared_ptr<std::vector<std::string>> calls) : calls_(std::move(calls)) {}
  void present() override { calls_->push_back("present"); }
  void centre() override { calls_->push_back("centre"); }
  std::string frame() const override { return "at 40 60"; }
  bool restoreFrame(const std::string& frame) override {
    calls_->push_back("restore " + frame);
    return true;
  }

 private:
  std::shared_ptr<std::vector<std::string>> calls_;
};

// The menu's "設定…" opens one settings window, centred the first time,
// and brings the same one back; its place is kept when the host stops.
TEST(HostAppTray, TheSettingsItemOpensOneWindowAndRaisesItAgain) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  auto main = tavrin::AsioQueue::make(pool, "main");
  // Touched on the main queue only; read after runOn has waited for it.
  auto calls = std::make_shared<std::vector<std::string>>();
  bool alt = true;
  // Local connections off: the Alt key alone lists the testing page.
  HostApp::Setup setup{{0, false}, environment, {}, 2};
  setup.main = main;
  setup.desktop.tray = std::make_shared<platform::fake::TrayIcon>();
  setup.views.tray.makeView = [] { return std::make_unique<IconRecorder>(std::make_shared<ShownIcons>()); };
  setup.views.settingsWindow.makeWindow = [calls](std::shared_ptr<LinkSettingsModel>, tavrin::QueuePtr,
                                                  SettingsBuildFacts, HotKeyRecorder::Services, std::function<void()>) {
    calls->push_back("make");
    return std::make_unique<SettingsWindowRecorder>(calls);
  };
  setup.views.settingsWindow.optionHeld = [&alt] { return alt; };
  HostApp app(std::move(setup));
  app.start({});
  ASSERT_TRUE(app.find<TrayController>());
  const auto choose = [&] {
    tavrin::test::runOn(
        *main, [&] { app.find<TrayController>()->choose(app.find<TrayController>()->menu().entry("settingsItem")); });
  };
  choose();
  EXPECT_TRUE(tavrin::test::runOn(*main, [&] { return app.find<LinkSettingsModel>()->showsTesting(); }));
  alt = false;
  choose();
  EXPECT_FALSE(tavrin::test::runOn(*main, [&] { return app.find<LinkSettingsModel>()->showsTesting(); }));
  EXPECT_EQ(tavrin::test::runOn(*main, [&] { return *calls; }),
            (std::vector<std::string>{"make", "centre", "present", "present"}));
  app.stop();
  EXPECT_EQ(environment->defaults()->string(settings::settingsWindowFrame.key), "at 40 60");
  pool->stop();
}

// A clipboard window that records its showings ("show" with the focus,
// "quiet" without), touched on the main queue only.
struct RecordedPanelWindow final : ShelfPanelWindow {
  explicit RecordedPanelWindow(std::shared_ptr<std::vector<std::string>> shows) : shows_(std::move(shows)) {}
  void setTitle(const std::string&) override {}
  void setPinned(bool) override {}
  void setFrame(const tavrin::Rect&) override {}
  tavrin::Rect frame() const override { return {}; }
  std::optional<tavrin::Rect> availableArea(std::optional<tavrin::Point>) const override { return std::nullopt; }
  void show(bool activate, bool) override { shows_->push_back(activate ? "show" : "quiet"); }
  void close() override {}
  bool visible() const override { return !shows_->empty(); }
  bool isKey() const override { return false; }
  std::shared_ptr<std::vector<std::string>> shows_;
};

// The clipboard window as the running host opens it: from the menu and the
// reopen call without paste mode, from the hot key in paste mode for the
// window in front; made once.
TEST(HostAppTray, TheMenuTheReopenAndTheHotKeyOpenTheOneClipboardWindow) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  auto main = tavrin::AsioQueue::make(pool, "main");
  // Touched on the main queue only.
  auto shows = std::make_shared<std::vector<std::string>>();
  std::atomic<int> made{0};
  auto hotKey = std::make_shared<platform::fake::GlobalHotKey>();
  HostApp::Setup setup{{0, true}, environment, {}, 2};
  setup.main = main;
  setup.desktop.tray = std::make_shared<platform::fake::TrayIcon>();
  setup.desktop.hotKey = hotKey;
  setup.views.tray.makeView = [] { return std::make_unique<IconRecorder>(std::make_shared<ShownIcons>()); };
  setup.views.shelfWindow = [&made, shows](std::shared_ptr<ShelfPanelModel>, ShelfPanelActions,
                                           ShelfPanelWindowEvents) {
    ++made;
    return std::make_unique<RecordedPanelWindow>(shows);
  };
  HostApp app(std::move(setup));
  app.start({});
  ASSERT_TRUE(app.find<ShelfPanelHost>());
  const auto settled = [&] { return tavrin::test::runOn(*main, [&] { return *shows; }); };
  tavrin::test::runOn(
      *main, [&] { app.find<TrayController>()->choose(app.find<TrayController>()->menu().entry("shelfAllItem")); });
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return settled().size() == 1; }));
  EXPECT_FALSE(tavrin::test::runOn(*main, [&] { return app.find<ShelfPanelModel>()->pasteMode(); }));

  app.find<ShelfPanelHost>()->openPanel();
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return settled().size() == 2; }));

  environment->fakeWorkspace->setWindow(42);
  ASSERT_TRUE(hotKey->press());
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return settled().size() == 3; }));
  EXPECT_TRUE(tavrin::test::runOn(*main, [&] { return app.find<ShelfPanelModel>()->pasteMode(); }));
  EXPECT_EQ(made, 1);
  app.stop();
  pool->stop();
}

// Where the tray icon is our own window, the launch makes it take drops: a
// drag entering it opens the window without the focus, and a drop adds
// its files to the shelf. Where the desktop draws the icon, nothing is
// offered.
TEST(HostAppTray, TheTrayIconTakesDropsWhereItIsOurOwnWindow) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  const auto launch = [&](std::shared_ptr<platform::fake::TrayIcon> tray,
                          std::shared_ptr<std::vector<std::string>> shows) {
    HostApp::Setup setup{{0, true}, environment, {}, 2};
    setup.main = tavrin::AsioQueue::make(pool, "main");
    setup.desktop.tray = std::move(tray);
    setup.views.tray.makeView = [] { return std::make_unique<IconRecorder>(std::make_shared<ShownIcons>()); };
    setup.views.shelfWindow = [shows](std::shared_ptr<ShelfPanelModel>, ShelfPanelActions, ShelfPanelWindowEvents) {
      return std::make_unique<RecordedPanelWindow>(shows);
    };
    auto main = setup.main;
    auto app = std::make_unique<HostApp>(std::move(setup));
    app->start({});
    return std::pair{std::move(app), main};
  };

  auto tray = std::make_shared<platform::fake::TrayIcon>();
  auto shows = std::make_shared<std::vector<std::string>>();
  auto [app, main] = launch(tray, shows);
  ASSERT_TRUE(tray->drops.arrived && tray->drops.dropped);
  tavrin::test::runOn(*main, [&] { tray->drops.arrived(); });
  EXPECT_EQ(tavrin::test::runOn(*main, [&] { return *shows; }), std::vector<std::string>{"quiet"});
  EXPECT_TRUE(tavrin::test::runOn(*main, [&] { return app->find<ShelfPanelModel>()->dragArriving(); }));

  const auto file = home.root() / "dropped notes.txt";
  std::ofstream(file) << "notes";
  EXPECT_TRUE(tavrin::test::runOn(*main, [&] {
    return tray->drops.dropped({platform::DraggedItem{file, {}, {}, {}}});
  }));
  const auto named = [&] {
    for (const auto& item : app->kit().shelfAccess()->rows())
      if (item.name == "dropped notes.txt") return true;
    return false;
  };
  EXPECT_TRUE(tavrin::test::waitUntil(named));
  EXPECT_FALSE(tavrin::test::runOn(*main, [&] {
    return tray->drops.dropped({platform::DraggedItem{home.root() / "none", {}, {}, {}}});
  }));
  app->stop();

  auto drawn = std::make_shared<platform::fake::TrayIcon>();
  drawn->embedded = false;
  auto [other, otherMain] = launch(drawn, std::make_shared<std::vector<std::string>>());
  EXPECT_FALSE(drawn->drops.arrived);
  other->stop();
  pool->stop();
}

// The guide's window as the host asks for it, counting what it was asked.
class GuideWindowRecorder final : public GuideWindow {
 public:
  GuideWindowRecorder(std::shared_ptr<std::vector<std::string>> calls, Handlers handlers)
      : calls_(std::move(calls)), handlers_(std::move(handlers)) {}
  void bringToFront() override { calls_->push_back("front"); }
  void close() override {
    calls_->push_back("close");
    handlers_.closing(false);
  }

 private:
  std::shared_ptr<std::vector<std::string>> calls_;
  Handlers handlers_;
};

// A first launch ends with the guide at its first page; the menu's item and
// the settings bring it forward; quitting keeps its page.
TEST(HostAppTray, TheGuideOpensLastAtAFirstLaunchAndFromTheMenu) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  auto main = tavrin::AsioQueue::make(pool, "main");
  auto calls = std::make_shared<std::vector<std::string>>();
  tavrin::LogCapture log;
  HostApp::Setup setup{{0, true}, environment, {}, 2};
  setup.main = main;
  setup.desktop.tray = std::make_shared<platform::fake::TrayIcon>();
  setup.views.tray.makeView = [] { return std::make_unique<IconRecorder>(std::make_shared<ShownIcons>()); };
  setup.views.guideWindow = [calls](GuideWindowCapture) -> GuideWindowMaker {
    return [calls](std::shared_ptr<FirstRunGuideModel>, GuideWindow::Handlers handlers) {
      calls->push_back("make");
      return std::make_shared<GuideWindowRecorder>(calls, std::move(handlers));
    };
  };
  HostApp app(std::move(setup));
  app.start({});
  ASSERT_TRUE(app.find<FirstRunGuide>());
  EXPECT_TRUE(log.contains("first-run guide opened at hello"));
  EXPECT_EQ(environment->defaults()->string("firstRunGuideStep"), "hello");
  tavrin::test::runOn(*main, [&] {
    for (const auto& item : app.find<TrayController>()->menu().entry("helpItem").items)
      if (item.name == "guideItem") app.find<TrayController>()->choose(item);
    app.find<PermissionsPage>()->openGuide();
  });
  EXPECT_EQ(tavrin::test::runOn(*main, [&] { return *calls; }),
            (std::vector<std::string>{"make", "front", "front", "front"}));
  EXPECT_FALSE(tavrin::test::runOn(*main, [&] { return app.find<GuideFeature>()->askedBefore(); }));
  app.stop();
  EXPECT_TRUE(log.contains("first-run guide left at hello as Veru quits"));
  EXPECT_EQ(environment->defaults()->string("firstRunGuideStep"), "hello");
  pool->stop();
}

// The menu's small window actions: a build that names no site offers no
// site item and opens nothing, the about question shows the name, the guide
// and the update check (no updater here) do nothing yet, and none of them
// is reported missing.
TEST(HostAppTray, NoSiteWithoutOneNamedAndTheOtherActionsAreKnown) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  auto main = tavrin::AsioQueue::make(pool, "main");
  tavrin::test::RecordingAlerts alerts;
  HostApp::Setup setup{{0, false}, environment, {}, 2};
  setup.main = main;
  setup.alerts = alerts.make(main);
  setup.desktop.tray = std::make_shared<platform::fake::TrayIcon>();
  setup.views.tray.makeView = [] { return std::make_unique<IconRecorder>(std::make_shared<ShownIcons>()); };
  HostApp app(std::move(setup));
  app.start({});
  tavrin::LogCapture log;
  for (const char* action : {"openGuide", "checkForUpdates", "showQR", "orderFrontStandardAboutPanel"}) {
    MenuEntry entry;
    entry.action = action;
    tavrin::test::runOn(*main, [&] { app.find<TrayController>()->choose(entry); });
  }
  EXPECT_FALSE(log.contains("is not available yet"));
  tavrin::test::runOn(*main, [&] {
    const auto entries = app.find<TrayController>()->menu().entries();
    const auto help = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "helpItem"; });
    ASSERT_NE(help, entries.end());
    for (const auto& item : help->items) EXPECT_NE(item.name, "siteItem");
    MenuEntry site;
    site.action = "openSite";
    app.find<TrayController>()->choose(site);
  });
  EXPECT_TRUE(environment->fakeWorkspace->opened().empty());
  ASSERT_EQ(alerts.windows.size(), 1u);
  EXPECT_EQ(alerts.windows[0]->content.message, "Tavrin Veru");
  app.stop();
  pool->stop();
}

}  // namespace host_app_tray_test
}  // namespace qel::app
