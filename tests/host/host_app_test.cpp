#include "host/host_app.h"

#include <gtest/gtest.h>

#include "app/hot_key/shelf_hot_key.h"
#include "app/notices/arrival_notice.h"
#include "app/settings/link_settings_model.h"
#include "core/asio_queue.h"
#include "core/log.h"
#include "hostkit/api/settings_catalogue.h"
#include "hostkit/api/shelf_access.h"
#include "hostkit/host_kit.h"
#include "hostkit/links/link_identity.h"
#include "hostkit/links/shelf_service.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/shelf/shelf_store.h"
#include "hostkit/stream/screen_capture.h"
#include "platform/fake/environment.h"
#include "platform/fake/global_hot_key.h"
#include "platform/fake/notifier.h"
#include "platform/fake/pasteboard.h"
#include "tests/support/host_kit_inspector.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace host_app_test {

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
    if (c.stored) environment->defaults()->set(settings::muteMacWhileSending.key, *c.stored);
    // The capture the kit would make itself, kept to look at.
    std::shared_ptr<ScreenCapture> capture;
    auto pool = std::make_shared<tavrin::ThreadPool>(1);
    auto main = tavrin::AsioQueue::make(pool, "main");
    HostApp::Setup setup{{0, false}, environment, {}, 2};
    setup.main = main;
    setup.makeScreen = [&capture](const api::HostKit::Parts& parts) {
      capture = HostKit::captureWith(parts, parts.environment->captureBackend());
      return capture;
    };
    HostApp app(std::move(setup));
    app.start({});
    ASSERT_TRUE(capture) << c.what;
    EXPECT_EQ(capture->muteMac(), c.muted) << c.what;

    // The settings window's switch, as its view drives it: the setting is
    // kept and the capture obeys.
    tavrin::test::runOn(*main, [&] { app.find<SoundAndLockPage>()->mute().set(!c.muted); });
    EXPECT_EQ(capture->muteMac(), !c.muted) << c.what;
    EXPECT_EQ(environment->defaults()->isTrue(settings::muteMacWhileSending.key), !c.muted) << c.what;

    // Written anywhere else (off the main queue too): the capture follows
    // and the settings window shows it.
    settings::muteMacWhileSending.write(environment->defaults().get(), c.muted);
    EXPECT_TRUE(tavrin::test::waitUntil([&] { return capture->muteMac() == c.muted; })) << c.what;
    bool shown = !c.muted;
    EXPECT_TRUE(tavrin::test::waitUntil([&] {
      tavrin::test::runOn(*main, [&] { shown = app.find<SoundAndLockPage>()->state().mute; });
      return shown == c.muted;
    })) << c.what;
    app.stop();
    pool->stop();
  }
}

TEST(HostAppTest, TheLaunchStartsTheNoticesAndRegistersTheSavedHotKeyWhereTheDesktopHasThem) {
  const struct {
    std::optional<std::string> stored;
    std::optional<std::pair<uint32_t, uint32_t>> held;
  } cases[] = {
      {std::nullopt, std::pair<uint32_t, uint32_t>{9, 6144}},
      {"40:2304:K", std::pair<uint32_t, uint32_t>{40, 2304}},
      {"off", std::nullopt},
  };
  for (const auto& c : cases) {
    tavrin::test::TempHome home;
    auto environment = std::make_shared<platform::fake::Environment>(home.paths());
    if (c.stored) environment->defaults()->set(settings::shelfHotKeyCombo.key, *c.stored);
    auto pool = std::make_shared<tavrin::ThreadPool>(1);
    auto main = tavrin::AsioQueue::make(pool, "main");
    HostApp::Setup setup{{0, false}, environment, {}, 2};
    setup.main = main;
    const auto key = std::make_shared<platform::fake::GlobalHotKey>();
    setup.desktop.notifier = std::make_shared<platform::fake::Notifier>();
    setup.desktop.hotKey = key;
    HostApp app(std::move(setup));
    app.start({});
    EXPECT_EQ(key->held, c.held) << c.stored.value_or("-");
    ASSERT_TRUE(app.find<ShelfHotKey>());
    EXPECT_EQ(tavrin::test::runOn(*main, [&] { return app.find<ShelfHotKey>()->current(); }),
              ShelfHotKeyChoice::saved(environment->defaults().get()));
    EXPECT_EQ(environment->defaults()->registered(settings::notifyArrivals.key), platform::DefaultsValue(true));
    EXPECT_TRUE(std::filesystem::is_directory(*home.paths().privateTemporary() / "notices"));
    app.stop();
    pool->stop();
  }
  // Headless: neither, and the setting is not even registered.
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  HostApp headless({{0, false}, environment, {}, 2});
  headless.start({});
  EXPECT_FALSE(headless.find<ArrivalNotice>());
  EXPECT_FALSE(headless.find<ShelfHotKey>());
  EXPECT_FALSE(environment->defaults()->registered(settings::notifyArrivals.key));
  headless.stop();
}

TEST(HostAppTest, TheShelfServiceGetsTheIdentityThePeersAndTheWayToAsk) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  std::vector<std::string> asked;
  HostApp::Setup setup{{0, false}, environment, {}, 2};
  setup.askToShare = [&](const std::string& id, const std::string& name, std::function<void(bool)> answer) {
    asked.push_back(id + " " + name);
    answer(false);
  };
  std::optional<std::string> first;
  {
    HostApp app(std::move(setup));
    const auto& server = tavrin::test::HostKitInspector::shelfService(app.kit())->setup();
    ASSERT_TRUE(server.linkID);
    first = server.linkID;
    EXPECT_TRUE(server.peerStore);
    ASSERT_TRUE(server.onPeerAsk);
    server.onPeerAsk("0123456789abcdef0123456789abcdef", "Studio", [](bool) {});
    EXPECT_EQ(asked, std::vector<std::string>{"0123456789abcdef0123456789abcdef Studio"});
    app.stop();
  }
  // The identity lasts from run to run; headless, nobody is asked.
  HostApp again({{0, false}, environment, {}, 2});
  EXPECT_EQ(tavrin::test::HostKitInspector::shelfService(again.kit())->setup().linkID, first);
  EXPECT_EQ(LinkIdentity::load(LinkIdentity::defaultFile(home.paths())), first);
  EXPECT_FALSE(tavrin::test::HostKitInspector::shelfService(again.kit())->setup().onPeerAsk);
  again.stop();
}

TEST(HostAppTest, WithAClipboardItsCopiesReachTheShelfUnderThisMachinesName) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  environment->names->set("Ada's Desk", "ada-desk");
  auto pasteboard = std::make_shared<platform::fake::Pasteboard>();
  pasteboard->copyText("there before the host");
  HostApp::Setup setup{{0, false}, environment, {}, 2};
  setup.desktop.pasteboard = pasteboard;
  HostApp app(std::move(setup));
  ASSERT_TRUE(tavrin::test::HostKitInspector::hasClipboardBridge(app.kit()));
  app.start([](const std::string&) {});
  pasteboard->copyText("copied here");
  auto& shelf = *app.kit().shelfAccess();
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return !shelf.rows().empty(); }));
  const auto items = shelf.rows();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].preview, "copied here");
  EXPECT_EQ(items[0].from, "Ada's Desk");
  EXPECT_EQ(items[0].fromKind, ShelfIntake::thisMacKind);
  app.stop();

  // Headless: no clipboard, no bridge.
  HostApp headless({{0, false}, std::make_shared<platform::fake::Environment>(home.paths()), {}, 2});
  EXPECT_FALSE(tavrin::test::HostKitInspector::hasClipboardBridge(headless.kit()));
  headless.stop();
}

// The three shelf choices are read at launch and followed whenever anyone
// changes them; every step the application contributes has its place.
TEST(HostAppTest, TheShelfChoicesAreReadAtLaunchAndFollowed) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  const auto defaults = environment->defaults();
  const auto chosen = home.root() / "Saved";
  defaults->set(settings::shelfKeepsNothingFromThisMac.key, true);
  defaults->set(settings::shelfSaveFolder.key, chosen.string());
  defaults->set(settings::shelfAsksEachTime.key, true);
  tavrin::LogCapture log;
  HostApp app({{0, false}, environment, {}, 2});
  auto& shelf = *app.kit().shelfAccess();
  app.start({});
  EXPECT_EQ(shelf.choices(), (api::ShelfAccess::Choices{false, chosen, true}));

  defaults->remove(settings::shelfKeepsNothingFromThisMac.key);
  defaults->set(settings::shelfSaveFolder.key, std::string());
  defaults->set(settings::shelfAsksEachTime.key, false);
  // On the main queue, written from here.
  EXPECT_TRUE(tavrin::test::waitUntil([&] {
    return shelf.choices() == api::ShelfAccess::Choices{true, std::nullopt, false};
  }));
  EXPECT_FALSE(log.contains("has no place in the order"));
  app.stop();
}

// A change in the settings window takes at once, even before the launch
// (the kit follows the mute's key from the start): muting off gives back an
// output a departed device left muted, and
// connections from this machine follow the environment again at the next
// run, whatever the last one chose.
TEST(HostAppTest, SettingsApplyAtOnceAndLocalConnectionsStartAsTheEnvironmentSays) {
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::fake::Environment>(home.paths());
  environment->fakeOutputs->put(7, {"speakers", true, true, true, false});
  environment->defaults()->set(settings::mutedOutputAfterPhone.key, std::string("speakers"));
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  auto main = tavrin::AsioQueue::make(pool, "main");
  {
    HostApp::Setup setup{{0, false}, environment, {}, 2};
    setup.main = main;
    HostApp app(std::move(setup));
    // Before launch: the run's own "giveMacSoundBack" step would undo it.
    tavrin::test::runOn(*main, [&] {
      app.find<LinkSettingsModel>()->reload();
      EXPECT_FALSE(app.find<TestingPage>()->state().local);
      app.find<SoundAndLockPage>()->mute().set(false);
      app.find<TestingPage>()->local().set(true);
      app.find<LinkSettingsModel>()->reload();
      EXPECT_TRUE(app.find<TestingPage>()->state().local);
      EXPECT_FALSE(app.find<SoundAndLockPage>()->state().mute);
    });
    EXPECT_TRUE(tavrin::test::waitUntil([&] { return environment->fakeOutputs->mutedNow(7) == false; }));
    EXPECT_EQ(environment->defaults()->boolean(settings::muteMacWhileSending.key), false);
    app.stop();
  }
  HostApp::Setup setup{{0, false}, environment, {}, 2};
  setup.main = main;
  HostApp again(std::move(setup));
  tavrin::test::runOn(*main, [&] {
    again.find<LinkSettingsModel>()->reload();
    EXPECT_FALSE(again.find<TestingPage>()->state().local);
  });
  again.stop();
  pool->stop();
}

}  // namespace host_app_test
}  // namespace qel::app
