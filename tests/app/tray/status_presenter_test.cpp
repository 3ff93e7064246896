#include "app/tray/status_presenter.h"

#include <gtest/gtest.h>

namespace qel::app {
namespace status_presenter_test {

using Badge = TrayIconLook::Badge;
using Mode = tavrin::FitState::Mode;

TrayFields waiting(std::optional<std::string> address = "100.64.0.7") {
  TrayFields fields;
  fields.tailscaleAddress = std::move(address);
  return fields;
}

TrayFields connected(std::optional<std::string> name) {
  TrayFields fields = waiting();
  fields.status.value = ServerStatus::Connected{"100.64.0.9", std::move(name)};
  return fields;
}

TrayFields with(TrayFields fields, std::function<void(TrayFields&)> change) {
  change(fields);
  return fields;
}

TEST(StatusPresenterTest, TheIconFollowsTheFirstRowThatHolds) {
  struct Case {
    const char* what;
    TrayFields fields;
    TrayIconLook look;
  };
  const Case cases[] = {
      {"waiting", waiting(), {Badge::none, "Tavrin Veru: 待機中", true}},
      {"connected", connected("iPad"), {Badge::none, "Tavrin Veru: 接続中", false}},
      {"a problem while waiting",
       with(waiting(), [](auto& f) { f.problem = TrayProblem::screen; }),
       {Badge::error, "画面を映す許可がありません", false}},
      {"a problem while connected shows no badge",
       with(connected("iPad"), [](auto& f) { f.problem = TrayProblem::tailscale; }),
       {Badge::none, "Tavrin Veru: 接続中", false}},
      {"an update while waiting",
       with(waiting(), [](auto& f) { f.updateFound = true; }),
       {Badge::update, "新しい版があります", false}},
      {"an update while connected",
       with(connected(std::nullopt), [](auto& f) { f.updateFound = true; }),
       {Badge::update, "新しい版があります", false}},
      {"a problem wins over an update",
       with(waiting(),
            [](auto& f) {
              f.updateFound = true;
              f.problem = TrayProblem::input;
            }),
       {Badge::error, "操作を届ける許可がありません", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusPresenter::icon(c.fields), c.look) << c.what;
}

TEST(StatusPresenterTest, TheStatusLineAndFixItem) {
  struct Case {
    const char* what;
    TrayFields fields;
    StatusLine line;
    ShownLine fix;
  };
  const ShownLine noFix{};
  const Case cases[] = {
      {"waiting with an address", waiting(), {"待機中", {"100.64.0.7"}, "circle"}, noFix},
      {"waiting without one", waiting(std::nullopt), {"待機中", {}, "circle"}, noFix},
      {"a screen problem",
       with(waiting(), [](auto& f) { f.problem = TrayProblem::screen; }),
       {"画面を映す許可がありません", {}, "exclamationmark.triangle.fill"},
       {true, "デスクトップの設定を開く…"}},
      {"no Tailscale application to open",
       with(waiting(std::nullopt), [](auto& f) { f.problem = TrayProblem::tailscale; }),
       {"Tailscale のアドレスが見つかりません", {}, "exclamationmark.triangle.fill"},
       {false, "Tailscale を開く…"}},
      {"connected, a problem hidden",
       with(connected("iPad"), [](auto& f) { f.problem = TrayProblem::input; }),
       {"接続中", {"iPad", "100.64.0.9"}, "circle.fill"},
       noFix},
      {"no name, curtain up",
       with(connected(std::nullopt), [](auto& f) { f.curtainUp = true; }),
       {"接続中", {"100.64.0.9 · 画面を隠しています"}, "circle.fill"},
       noFix},
      {"named, curtain up",
       with(connected("iPad"), [](auto& f) { f.curtainUp = true; }),
       {"接続中", {"iPad · 画面を隠しています", "100.64.0.9"}, "circle.fill"},
       noFix},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusPresenter::statusLine(c.fields), c.line) << c.what;
    EXPECT_EQ(StatusPresenter::fixItem(c.fields, false), c.fix) << c.what;
  }
}

TEST(StatusPresenterTest, TheSoundLines) {
  struct Case {
    const char* what;
    TrayFields fields;
    SoundLines lines;
  };
  const auto heard = [](TrayFields f) {
    f.soundOn = true;
    f.playing = true;
    return f;
  };
  const Case cases[] = {
      {"silent", connected("iPad"), {{false, "音：接続先とこのパソコンの両方で再生中"}, false, false}},
      {"sent but nothing plays",
       with(connected("iPad"), [](auto& f) { f.soundOn = true; }),
       {{false, "音：接続先とこのパソコンの両方で再生中"}, false, false}},
      {"heard on both", heard(connected("iPad")), {{true, "音：接続先とこのパソコンの両方で再生中"}, true, false}},
      {"heard, this machine muted",
       with(heard(connected("iPad")), [](auto& f) { f.macMuted = true; }),
       {{true, "音：接続先で再生中（このパソコンは消音）"}, true, false}},
      {"returned to this machine",
       with(connected("iPad"),
            [](auto& f) {
              f.soundPaused = true;
              f.macMuted = true;
            }),
       {{true, "音：このパソコンで再生中（接続先は停止中）"}, false, true}},
      {"the device went, its pause left behind",
       with(waiting(), [](auto& f) { f.soundPaused = true; }),
       {{false, "音：接続先とこのパソコンの両方で再生中"}, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusPresenter::sound(c.fields), c.lines) << c.what;
}

TEST(StatusPresenterTest, FitUpdateConnectAndStatusText) {
  auto fitted = connected("iPad");
  fitted.fitDevice = "iPad";
  for (const auto mode : {Mode::virtual_, Mode::mode}) {
    fitted.fit.mode = mode;
    EXPECT_EQ(StatusPresenter::fitLine(fitted), (ShownLine{true, "iPad の大きさに合わせています"}));
  }
  fitted.fit.mode = Mode::off;
  EXPECT_FALSE(StatusPresenter::fitLine(fitted).shown);

  EXPECT_EQ(StatusPresenter::updateTitle(waiting()), "アップデートを確認…");
  EXPECT_EQ(StatusPresenter::updateTitle(with(waiting(), [](auto& f) { f.updateFound = true; })),
            "新しい版があります…");
  EXPECT_TRUE(StatusPresenter::connectEnabled(waiting()));
  EXPECT_FALSE(StatusPresenter::connectEnabled(waiting(std::nullopt)));

  EXPECT_EQ(StatusPresenter::statusText(connected("iPad")), "接続中: iPad");
  EXPECT_EQ(StatusPresenter::statusText(connected(std::nullopt)), "接続中: 100.64.0.9");
  EXPECT_EQ(StatusPresenter::statusText(with(waiting(), [](auto& f) { f.problem = TrayProblem::screen; })),
            "画面を映す許可がありません");
  EXPECT_EQ(StatusPresenter::statusText(waiting()), "待機中: 100.64.0.7");
  EXPECT_EQ(StatusPresenter::statusText(waiting(std::nullopt)), "");
}

}  // namespace status_presenter_test
}  // namespace qel::app
