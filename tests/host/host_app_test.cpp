#include "host/host_app.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "hostkit/clipboard_bridge.h"
#include "hostkit/link_identity.h"
#include "hostkit/remote_server.h"
#include "hostkit/screen_capture.h"
#include "hostkit/settings_catalogue.h"
#include "hostkit/shelf_copy.h"
#include "hostkit/shelf_store.h"
#include "platform/fake/environment.h"
#include "platform/fake/pasteboard.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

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
    if (c.stored) environment->defaults()->set(settings::muteMacWhileSending.key, *c.stored);
    HostApp app({{0, false}, environment, {}, 2});
    app.start({});
    auto capture = std::dynamic_pointer_cast<ScreenCapture>(app.kit().screen());
    ASSERT_TRUE(capture) << c.what;
    EXPECT_EQ(capture->muteMac(), c.muted) << c.what;

    // A change of the setting is kept and reaches the capture.
    app.setMuteMac(!c.muted);
    EXPECT_EQ(capture->muteMac(), !c.muted) << c.what;
    EXPECT_EQ(environment->defaults()->isTrue(settings::muteMacWhileSending.key), !c.muted) << c.what;
    app.stop();
  }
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
    const auto& server = app.kit().shelfService()->setup();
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
  EXPECT_EQ(again.kit().shelfService()->setup().linkID, first);
  EXPECT_EQ(LinkIdentity::load(LinkIdentity::defaultFile(home.paths())), first);
  EXPECT_FALSE(again.kit().shelfService()->setup().onPeerAsk);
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
  ASSERT_TRUE(app.kit().clipboard());
  app.start([](const std::string&) {});
  pasteboard->copyText("copied here");
  auto& shelf = *app.kit().shelf();
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return !shelf.items().empty(); }));
  const auto items = shelf.items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].preview, "copied here");
  EXPECT_EQ(items[0].from, "Ada's Desk");
  EXPECT_EQ(items[0].fromKind, ShelfStore::thisMacKind);
  app.stop();

  // Headless: no clipboard, no bridge.
  HostApp headless({{0, false}, std::make_shared<platform::fake::Environment>(home.paths()), {}, 2});
  EXPECT_FALSE(headless.kit().clipboard());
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
  auto& shelf = *app.kit().shelf();
  app.start({});
  EXPECT_FALSE(shelf.takeFromThisMac(CopiedText{"copied here"}, "Studio"));
  EXPECT_EQ(shelf.chosenFolder(), chosen);
  EXPECT_TRUE(shelf.asksEachTime());

  defaults->remove(settings::shelfKeepsNothingFromThisMac.key);
  defaults->set(settings::shelfSaveFolder.key, std::string());
  defaults->set(settings::shelfAsksEachTime.key, false);
  EXPECT_TRUE(shelf.keepsThisMacsCopies());
  EXPECT_EQ(shelf.chosenFolder(), std::nullopt);
  EXPECT_FALSE(shelf.asksEachTime());
  EXPECT_FALSE(log.contains("has no place in the order"));
  app.stop();
}

}  // namespace
}  // namespace qel::app
