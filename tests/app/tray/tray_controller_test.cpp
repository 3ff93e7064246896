#include "app/tray/tray_controller.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/manual_queue.h"
#include "tests/app/tray/tray_stand_ins.h"

namespace qel::app {
namespace tray_controller_test {

using testing::HostStatusStandIn;
using testing::MenuShelfStandIn;
using testing::ShelfAccessStandIn;
using testing::shelfItem;
using testing::TrayViewStandIn;
using Badge = TrayIconLook::Badge;
using Texts = std::vector<std::string>;

// The controller on a manual main queue over stand-ins of the host, the
// shelf and the view.
struct TrayRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<HostStatusStandIn> host = std::make_shared<HostStatusStandIn>();
  std::shared_ptr<ShelfAccessStandIn> access = std::make_shared<ShelfAccessStandIn>();
  std::shared_ptr<MenuShelfStandIn> shelf = std::make_shared<MenuShelfStandIn>();
  std::shared_ptr<TrayViewStandIn::Record> view = std::make_shared<TrayViewStandIn::Record>();
  int quits = 0;
  int beeps = 0;
  std::vector<TrayProblem> fixes;
  // The features' answers to the menu's commands, beside the tray's own.
  std::shared_ptr<MenuCommands> commands = std::make_shared<MenuCommands>();
  std::shared_ptr<TrayController> tray;

  TrayRig() {
    TrayController::Services services;
    services.main = main;
    services.host = host;
    services.shelf = access;
    services.menu.shelf = shelf;
    services.menu.measure = [](std::string_view text) { return 7.0 * text.size(); };
    services.makeView = [record = view] { return std::make_unique<TrayViewStandIn>(record); };
    services.quit = [this] { ++quits; };
    services.menu.beep = [this] { ++beeps; };
    services.fixProblem = [this](TrayProblem problem) { fixes.push_back(problem); };
    services.port = 5290;
    services.commands = commands;
    tray = TrayController::make(std::move(services));
  }
  // The launch steps of the tray, as the app root runs them.
  void launch() {
    tray->buildMenu();
    tray->checkProblem();
    tray->startProblemTimer();
    tray->updateIcon();
  }
  const MenuEntry& shown(const std::string& name) const {
    return *std::find_if(view->menu.begin(), view->menu.end(), [&](const auto& e) { return e.name == name; });
  }
  void open() { view->handlers.willOpen(); }
};

TEST(TrayControllerTest, ProblemsClearOneAfterAnotherEachRedrawingOnce) {
  TrayRig rig;
  rig.host->address = std::nullopt;
  rig.host->screen = false;
  rig.host->input = false;
  rig.launch();
  ASSERT_EQ(rig.view->icons.size(), 2u);  // the check's change, then the launch's own drawing
  EXPECT_EQ(rig.view->icons.back(), (TrayIconLook{Badge::error, "Tailscale のアドレスが見つかりません", false}));

  // The timer checks every 5 s, redrawing only on a change.
  rig.main->advance(TrayController::problemInterval);
  EXPECT_EQ(rig.view->icons.size(), 2u);
  rig.host->address = "100.64.0.7";
  rig.main->advance(TrayController::problemInterval - 0.1);
  EXPECT_EQ(rig.view->icons.size(), 2u);
  rig.main->advance(0.1);
  ASSERT_EQ(rig.view->icons.size(), 3u);
  EXPECT_EQ(rig.view->icons.back().toolTip, "画面を映す許可がありません");
  EXPECT_EQ(rig.view->icons.back().badge, Badge::error);

  // A problem event checks at once.
  rig.host->screen = true;
  rig.tray->problems({});
  ASSERT_EQ(rig.view->icons.size(), 4u);
  EXPECT_EQ(rig.view->icons.back().toolTip, "操作を届ける許可がありません");
  rig.host->input = true;
  rig.main->advance(TrayController::problemInterval);
  ASSERT_EQ(rig.view->icons.size(), 5u);
  EXPECT_EQ(rig.view->icons.back(), (TrayIconLook{Badge::none, "Tavrin Veru: 待機中", true}));

  // The timer holds the controller weakly.
  std::weak_ptr<TrayController> weak = rig.tray;
  rig.tray.reset();
  EXPECT_TRUE(weak.expired());
  rig.main->advance(TrayController::problemInterval);
}

TEST(TrayControllerTest, TheMenuFollowsTheSessionWhenItOpens) {
  TrayRig rig;
  rig.launch();
  rig.open();
  EXPECT_EQ(rig.shown("statusLine").title, "待機中  100.64.0.7");
  EXPECT_EQ(rig.shown("statusLine").symbol, "circle");
  EXPECT_TRUE(rig.shown("connectItem").enabled);
  EXPECT_TRUE(rig.shown("soundLine").hidden);
  EXPECT_EQ(rig.access->prunes, 1);

  // A device connects with the curtain up and sound heard, muted here.
  rig.tray->status({ServerStatus::Connected{"100.64.0.9", std::nullopt}});
  rig.tray->curtain(true);
  EXPECT_EQ(rig.shown("statusLine").title, "接続中  100.64.0.9 · 画面を隠しています");
  // The parts the view draws apart: the heading, then the details.
  rig.tray->status({ServerStatus::Connected{"100.64.0.9", "Pixel"}});
  rig.open();
  EXPECT_EQ(rig.shown("statusLine").heading, "接続中");
  EXPECT_EQ(rig.shown("statusLine").details, (std::vector<std::string>{"Pixel · 画面を隠しています", "100.64.0.9"}));
  rig.tray->status({ServerStatus::Connected{"100.64.0.9", std::nullopt}});
  rig.open();
  rig.tray->sound(true);
  rig.tray->playingChanged(true);
  rig.tray->mutingChanged(true);
  EXPECT_EQ(rig.view->icons.back(), (TrayIconLook{Badge::none, "Tavrin Veru: 接続中", false}));
  rig.open();
  EXPECT_FALSE(rig.shown("soundLine").hidden);
  EXPECT_EQ(rig.shown("soundLine").title, "音：接続先で再生中（このパソコンは消音）");
  EXPECT_FALSE(rig.shown("returnItem").hidden);
  EXPECT_TRUE(rig.shown("resumeItem").hidden);

  // The user takes the sound back; the device pauses.
  rig.view->handlers.chosen(rig.shown("returnItem"));
  rig.tray->sound(false);
  rig.tray->soundPaused(true);
  rig.open();
  EXPECT_EQ(rig.shown("soundLine").title, "音：このパソコンで再生中（接続先は停止中）");
  EXPECT_FALSE(rig.shown("resumeItem").hidden);
  rig.view->handlers.chosen(rig.shown("resumeItem"));

  // The fit line shows with its revert item while a fit holds.
  rig.tray->fit({tavrin::FitState::Mode::virtual_, 1180, 820}, "iPad");
  EXPECT_EQ(rig.shown("fitLine").title, "iPad の大きさに合わせています");
  EXPECT_FALSE(rig.shown("fitRevertItem").hidden);
  rig.view->handlers.chosen(rig.shown("fitRevertItem"));
  rig.tray->fit({}, "iPad");
  EXPECT_TRUE(rig.shown("fitLine").hidden);
  EXPECT_TRUE(rig.shown("fitRevertItem").hidden);
  EXPECT_EQ(rig.host->commands, (Texts{"returnSound", "giveSoundBack", "revertFit"}));

  // The device goes; its pause means nothing now. Without an address the
  // connect item is off.
  rig.tray->status({ServerStatus::Waiting{}});
  rig.host->address = std::nullopt;
  rig.open();
  EXPECT_TRUE(rig.shown("soundLine").hidden);
  EXPECT_TRUE(rig.shown("resumeItem").hidden);
  EXPECT_FALSE(rig.shown("connectItem").enabled);
  // No Tailscale application to open: no fix item.
  EXPECT_TRUE(rig.shown("problemFixItem").hidden);
  EXPECT_EQ(rig.tray->statusText(), "Tailscale のアドレスが見つかりません");
}

TEST(TrayControllerTest, RowsQuitAndMainMenu) {
  TrayRig rig;
  rig.launch();
  rig.shelf->list = {{shelfItem("a"), std::nullopt, true}};
  rig.open();
  const auto row = rig.shown("shelfRow");
  rig.shelf->list.clear();  // gone while the menu was open
  rig.view->handlers.chosen(row);
  EXPECT_TRUE(rig.shelf->puts.empty());
  EXPECT_EQ(rig.beeps, 1);

  rig.view->handlers.chosen(rig.shown("quitItem"));
  EXPECT_EQ(rig.quits, 1);
  // "設定…" does nothing until the settings window answers it.
  rig.view->handlers.chosen(rig.shown("settingsItem"));
  int settings = 0;
  rig.commands->handle(MenuCommand::openSettings, [&] { ++settings; });
  rig.view->handlers.chosen(rig.shown("settingsItem"));
  EXPECT_EQ(settings, 1);

  EXPECT_TRUE(rig.tray->installMainMenu());
  EXPECT_FALSE(rig.tray->installMainMenu());
  EXPECT_EQ(rig.view->mainMenus.size(), 1u);
}

// The fix item asks for the permission missing when it is chosen, not the
// one the menu showed; without a Tailscale address there is nothing to ask.
TEST(TrayControllerTest, FixItemAsksForThePermissionMissingNow) {
  TrayRig rig;
  rig.host->screen = false;
  rig.launch();
  rig.open();
  const auto fix = rig.shown("problemFixItem");
  EXPECT_FALSE(fix.hidden);
  rig.view->handlers.chosen(fix);
  rig.host->screen = true;
  rig.host->input = false;
  rig.view->handlers.chosen(fix);
  rig.host->address = std::nullopt;
  rig.view->handlers.chosen(fix);
  rig.host->address = "100.64.0.7";
  rig.host->input = true;
  rig.view->handlers.chosen(fix);
  EXPECT_EQ(rig.fixes, (std::vector<TrayProblem>{TrayProblem::screen, TrayProblem::input}));
}

// A port another program holds, per address as the device reaches the
// host: where the device's address (the Tailscale one) cannot be listened
// on, the icon, the status line, the window's status text and the connect
// item say so before any other problem, until a retry listens. Another
// address alone (127.0.0.1, ::1) keeps no device away: it is told beside
// the address, and pairing stays open. Lines of another kind are not read
// as places.
TEST(TrayControllerTest, WhereTheHostCannotListenIsToldPerAddressAsTheDeviceReachesIt) {
  TrayRig rig;
  rig.host->address = "100.64.0.7";
  rig.launch();
  ASSERT_EQ(rig.view->icons.back().badge, Badge::none);

  struct Case {
    std::optional<std::string> address;
    std::vector<std::string> lines;
    // The problem shown, or none.
    std::optional<std::string> shown;
    // Without a problem: the status line.
    std::string line;
  };
  const auto taken = [](const char* host) { return listenProblemLine(host, "Address already in use"); };
  const Case cases[] = {
      {"100.64.0.7", {taken("127.0.0.1"), taken("100.64.0.7")}, "100.64.0.7:5290 で接続を待ち受けできません", ""},
      {"100.64.0.7", {taken("100.64.0.7")}, "100.64.0.7:5290 で接続を待ち受けできません", ""},
      {"100.64.0.7", {taken("127.0.0.1")}, std::nullopt, "待機中  100.64.0.7  127.0.0.1:5290 では待ち受けできません"},
      {"100.64.0.7",
       {taken("127.0.0.1"), listenProblemLine("::1", "Address already in use: again")},
       std::nullopt,
       "待機中  100.64.0.7  127.0.0.1:5290・[::1]:5290 では待ち受けできません"},
      // Without a Tailscale address nothing the host wants is listened on.
      {std::nullopt, {taken("127.0.0.1")}, "127.0.0.1:5290 で接続を待ち受けできません", ""},
      {"100.64.0.7", {"something else: entirely"}, std::nullopt, "待機中  100.64.0.7"},
      {"100.64.0.7", {}, std::nullopt, "待機中  100.64.0.7"},
  };
  for (const auto& c : cases) {
    rig.host->address = c.address;
    rig.tray->listening(c.lines, false);
    rig.open();
    const auto& icon = rig.view->icons.back();
    const auto what = c.lines.empty() ? std::string("none") : c.lines.front();
    if (c.shown) {
      EXPECT_EQ(icon, (TrayIconLook{Badge::error, *c.shown, false})) << what;
      EXPECT_EQ(rig.shown("statusLine").title, *c.shown) << what;
      EXPECT_EQ(rig.tray->statusText(), *c.shown) << what;
      EXPECT_FALSE(rig.shown("connectItem").enabled) << what;
      EXPECT_TRUE(rig.shown("problemFixItem").hidden) << what;
    } else {
      EXPECT_EQ(icon.badge, Badge::none) << icon.toolTip;
      EXPECT_EQ(rig.shown("statusLine").title, c.line) << what;
      EXPECT_TRUE(rig.shown("connectItem").enabled) << what;
    }
  }
  // The fix item has nothing to do for it.
  rig.tray->listening({taken("100.64.0.7")}, false);
  rig.tray->fixProblem();
  EXPECT_TRUE(rig.fixes.empty());
}

using TrayControllerDeathTest = ::testing::Test;

// The tray and its menu are the main queue's alone: a call from anywhere
// else stops the process, naming the queue.
TEST_F(TrayControllerDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TrayRig rig;
  EXPECT_DEATH(std::thread([&rig] { rig.tray->status({ServerStatus::Waiting{}}); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([&rig] { rig.tray->choose(MenuEntry{}); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([&rig] { rig.tray->menu(); }).join(), "runs off its queue main");
  auto& menu = rig.tray->menu();
  EXPECT_DEATH(std::thread([&menu] { menu.entries(); }).join(), "runs off its queue main");
}

}  // namespace tray_controller_test
}  // namespace qel::app
