#include "app/guide/first_run_guide_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "core/manual_queue.h"

namespace qel::app {
namespace first_run_guide_pages_test {

using Step = FirstRunGuidePolicy::Step;
using State = FirstRunGuideModel::State;
using Pages = GuidePages;
using Action = Pages::Action;
using Kind = GuideButtonStyle::Kind;
using Picture = Pages::Picture;

const std::vector<Step> six = FirstRunGuidePolicy::steps(false);
const std::vector<Step> five = FirstRunGuidePolicy::steps(true);

size_t at(const std::vector<Step>& steps, Step step) {
  return static_cast<size_t>(std::find(steps.begin(), steps.end(), step) - steps.begin());
}

Pages::Page pageOf(Step step, const State& state, bool hasQR = true, const std::vector<Step>& steps = six) {
  return Pages::page(steps, at(steps, step), state, hasQR);
}

// The buttons after the back button, as titles.
std::vector<std::string_view> titles(const Pages::Page& page) {
  std::vector<std::string_view> out;
  for (const auto& button : page.buttons)
    if (button.action != Action::back) out.push_back(button.title);
  return out;
}

std::vector<State> everyState() {
  std::vector<State> states;
  for (int bits = 0; bits < 128; ++bits)
    states.push_back({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0,
                      (bits & 32) != 0, (bits & 64) != 0});
  return states;
}

TEST(GuidePagesTest, EveryPageHasOneDefaultButtonAndTheBackRule) {
  for (const auto* steps : {&six, &five})
    for (size_t index = 0; index < steps->size(); ++index)
      for (const auto& state : everyState())
        for (const bool qr : {false, true}) {
          const auto page = Pages::page(*steps, index, state, qr);
          const auto step = (*steps)[index];
          const auto raw = FirstRunGuidePolicy::rawValue(step);
          EXPECT_EQ(std::count_if(page.buttons.begin(), page.buttons.end(), [](auto& b) { return b.isDefault; }), 1)
              << raw;
          const bool back = !page.buttons.empty() && page.buttons.front().action == Action::back;
          EXPECT_EQ(back, step != Step::hello && step != Step::ready) << raw;
          if (back) {
            EXPECT_EQ(page.buttons.front(), (Pages::Button{"戻る", Kind::plain, Action::back, false})) << raw;
          }
          EXPECT_EQ(page.loginRow, step == Step::ready) << raw;
          EXPECT_FALSE(page.title.empty());
          EXPECT_FALSE(page.text.empty());
        }
}

TEST(GuidePagesTest, TailscalePageFollowsInstalledAndConnected) {
  const auto missing = pageOf(Step::tailscale, {});
  EXPECT_EQ(missing.text,
            "家の外からもこのパソコンにつなぐために、Tailscale を使います。このパソコンにはまだ入っていないようです。"
            "入れてサインインしたら、ここに戻ってきてください。");
  EXPECT_EQ(titles(missing), (std::vector<std::string_view>{"あとで", "Tailscale を入手する"}));
  EXPECT_EQ(missing.buttons[1], (Pages::Button{"あとで", Kind::second, Action::next, false}));
  EXPECT_EQ(missing.buttons[2].action, Action::getTailscale);
  EXPECT_EQ(missing.badge, (Pages::Badge{false, "Tailscale を待っています…"}));

  const auto installed = pageOf(Step::tailscale, {.tailscaleInstalled = true});
  EXPECT_EQ(installed.text,
            "家の外からもこのパソコンにつなぐために、Tailscale を使います。このパソコンの Tailscale "
            "は、まだつながっていないようです。"
            "サインインしたら、ここに戻ってきてください。");
  EXPECT_EQ(titles(installed), (std::vector<std::string_view>{"あとで", "Tailscale にサインイン"}));
  // The badge says where signing in stands.
  using SignIn = FirstRunGuideModel::State::SignIn;
  for (const auto& [signIn, badge] : std::vector<std::pair<SignIn, std::string_view>>{
           {SignIn::none, "Tailscale を待っています…"},
           {SignIn::asking, "サインインの準備をしています…"},
           {SignIn::browser, "ブラウザーでサインインしてください"},
           {SignIn::terminal, "端末で sudo tailscale up を実行してください"}})
    EXPECT_EQ(pageOf(Step::tailscale, {.tailscaleInstalled = true, .signIn = signIn}).badge,
              (Pages::Badge{false, badge}));

  const auto connected = pageOf(Step::tailscale, {.tailscale = true, .tailscaleInstalled = true});
  EXPECT_EQ(titles(connected), (std::vector<std::string_view>{"次へ"}));
  EXPECT_EQ(connected.badge, (Pages::Badge{true, "Tailscale につながりました"}));
  EXPECT_EQ(connected.picture, Picture::tailscaleTile);
  // Connected, the text never says it is not: whether the app is known to
  // be installed or not.
  for (const bool installed : {true, false}) {
    const auto page = pageOf(Step::tailscale, {.tailscale = true, .tailscaleInstalled = installed});
    EXPECT_EQ(
        page.text,
        "家の外からもこのパソコンにつなぐために、Tailscale を使います。このパソコンの Tailscale はつながっています。");
    EXPECT_EQ(page.text.find("ない"), std::string_view::npos) << installed;
  }
}

TEST(GuidePagesTest, PermissionPagesBadgesButtonsAndTheirRows) {
  struct Case {
    Step step;
    State state;
    Pages::Badge badge;
    std::string_view button;
    Action action;
    bool rowOn;
  };
  const Case cases[] = {
      {Step::screen, {}, {false, "まだ許可されていません"}, "許可する", Action::askScreen, false},
      {Step::screen,
       {.screen = true, .screenNeedsRelaunch = true},
       {false, "許可されました。開き直すと使えます"},
       "Tavrin Veru を開き直す",
       Action::relaunch,
       false},
      {Step::screen, {.screen = true}, {true, "許可されました"}, "次へ", Action::next, true},
      {Step::input, {}, {false, "まだ許可されていません"}, "デスクトップの設定を開く", Action::askInput, false},
      {Step::input, {.input = true}, {true, "許可されました"}, "次へ", Action::next, true},
  };
  for (const auto& c : cases) {
    const auto page = pageOf(c.step, c.state);
    EXPECT_EQ(page.badge, c.badge) << c.button;
    ASSERT_EQ(page.buttons.size(), 2u) << c.button;
    EXPECT_EQ(page.buttons[1], (Pages::Button{c.button, Kind::primary, c.action, true}));
    EXPECT_EQ(page.picture, Picture::privacyRow);
    EXPECT_EQ(page.paneOn, c.rowOn) << c.button;
    // Under X11 nothing is granted in the desktop's settings: the row names
    // no place; a desktop with such a page names it.
    EXPECT_EQ(page.pane, "") << c.button;
    auto granting = c.state;
    granting.grantPages = true;
    EXPECT_EQ(pageOf(c.step, granting).pane,
              c.step == Step::screen ? "デスクトップの設定 ＞ 画面収録" : "デスクトップの設定 ＞ アクセシビリティ");
  }
}

TEST(GuidePagesTest, ConnectAndReadyPages) {
  const auto waiting = pageOf(Step::connect, {});
  EXPECT_EQ(waiting.buttons[1], (Pages::Button{"あとで", Kind::second, Action::next, true}));
  EXPECT_EQ(waiting.badge, (Pages::Badge{false, "読み取りを待っています…"}));
  EXPECT_EQ(waiting.picture, Picture::qr);
  EXPECT_EQ(pageOf(Step::connect, {}, false).picture, Picture::qrPlaceholder);
  const auto connected = pageOf(Step::connect, {.connected = true});
  EXPECT_EQ(connected.badge, (Pages::Badge{true, "iPhone とつながりました"}));
  EXPECT_EQ(titles(connected), (std::vector<std::string_view>{"次へ"}));

  const auto ready = pageOf(Step::ready, {});
  EXPECT_EQ(ready.buttons, (std::vector<Pages::Button>{{"閉じる", Kind::primary, Action::close, true}}));
  EXPECT_EQ(ready.badge, std::nullopt);
  EXPECT_EQ(ready.picture, Picture::menuBar);
  EXPECT_EQ(pageOf(Step::hello, {}).badge, std::nullopt);
  EXPECT_EQ(pageOf(Step::hello, {}).buttons,
            (std::vector<Pages::Button>{{"はじめる", Kind::primary, Action::next, true}}));
}

TEST(GuidePagesTest, DotsOneFewerThanPagesConnectAndReadyShareTheLast) {
  EXPECT_EQ(pageOf(Step::hello, {}).dots, (Pages::Dots{5, 0, "手順 1 / 5"}));
  EXPECT_EQ(pageOf(Step::input, {}).dots, (Pages::Dots{5, 3, "手順 4 / 5"}));
  EXPECT_EQ(pageOf(Step::connect, {}).dots, (Pages::Dots{5, 4, "手順 5 / 5"}));
  EXPECT_EQ(pageOf(Step::ready, {}).dots, (Pages::Dots{5, 4, "手順 5 / 5"}));
  EXPECT_EQ(pageOf(Step::ready, {}, true, five).dots, (Pages::Dots{4, 3, "手順 4 / 4"}));
}

TEST(GuidePagesTest, TheModelClampsAndMovesWithinItsPages) {
  const auto main = tavrin::ManualQueue::make("main");
  const tavrin::OnManualQueue onMain(*main);
  std::vector<Step> moves;
  FirstRunGuideModel::Actions actions;
  actions.moved = [&](Step step) { moves.push_back(step); };
  FirstRunGuideModel model(main, six, 99, {}, actions);
  EXPECT_EQ(model.step(), Step::ready);
  model.next();
  EXPECT_TRUE(moves.empty());
  Pages::run(Action::back, model);
  EXPECT_EQ(moves, std::vector<Step>{Step::connect});
  // Without the controller's answers the buttons do nothing.
  FirstRunGuideModel first(main, five, 0, {});
  first.back();
  for (const auto action : {Action::getTailscale, Action::askScreen, Action::relaunch, Action::askInput, Action::close})
    Pages::run(action, first);
  first.setLogin(false);
  EXPECT_EQ(first.index(), 0u);
  EXPECT_TRUE(first.state().login);
  EXPECT_FALSE(first.qr());
  EXPECT_FALSE(first.stillPose());
}

// Any number of views hear every change while they keep their handle; the
// page shown is told before the controller hears of the move.
TEST(GuidePagesTest, TheModelTellsEveryListenerWhileItsHandleIsKept) {
  const auto main = tavrin::ManualQueue::make("main");
  const tavrin::OnManualQueue onMain(*main);
  std::vector<std::string> heard;
  FirstRunGuideModel::Actions actions;
  FirstRunGuideModel* seen = nullptr;
  actions.moved = [&](Step step) {
    heard.push_back("moved");
    EXPECT_EQ(seen->step(), step);
  };
  FirstRunGuideModel model(main, six, 0, {}, actions);
  seen = &model;
  auto first = model.listen([&] { heard.push_back("first"); });
  auto second = model.listen([&] { heard.push_back("second"); });
  model.next();
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "moved"}));

  heard.clear();
  first.reset();
  model.publish({.tailscale = true});
  model.publishQR(std::nullopt);
  model.setStillPose(MarkPose::rest());
  EXPECT_EQ(heard, (std::vector<std::string>{"second", "second", "second"}));
  EXPECT_TRUE(model.state().tailscale);
}

using GuidePagesDeathTest = ::testing::Test;

TEST_F(GuidePagesDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto main = tavrin::ManualQueue::make("main");
  FirstRunGuideModel model(main, six, 0, {});
  EXPECT_DEATH(std::thread([&model] { model.next(); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([&model] { (void)model.state(); }).join(), "runs off its queue main");
}

}  // namespace first_run_guide_pages_test
}  // namespace qel::app
