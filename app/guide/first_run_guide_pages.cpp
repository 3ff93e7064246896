#include "app/guide/first_run_guide_pages.h"

#include <algorithm>
#include <cstdio>

#include "app/look/desktop_words.h"
namespace qel::app {

namespace {

using Kind = GuideButtonStyle::Kind;
using Action = GuidePages::Action;
using Button = GuidePages::Button;
using Picture = GuidePages::Picture;

Button primary(std::string_view title, Action action) { return {title, Kind::primary, action, true}; }

// The Tailscale page's badge while it is not connected: where signing in
// stands.
std::string_view signInBadge(FirstRunGuideModel::State::SignIn signIn) {
  using SignIn = FirstRunGuideModel::State::SignIn;
  switch (signIn) {
    case SignIn::asking:
      return "サインインの準備をしています…";
    case SignIn::browser:
      return "ブラウザーでサインインしてください";
    case SignIn::terminal:
      return "端末で sudo tailscale up を実行してください";
    case SignIn::notOpened:
      return "ブラウザーでページを開けませんでした";
    case SignIn::none:
      break;
  }
  return "Tailscale を待っています…";
}

constexpr auto tailscaleConnectedText =
    joined("家の外からも", DesktopWords::thisComputer, "につなぐために、Tailscale を使います。",
           DesktopWords::thisComputer, "の Tailscale はつながっています。");
constexpr auto tailscaleInstalledText = joined(
    "家の外からも", DesktopWords::thisComputer, "につなぐために、Tailscale を使います。", DesktopWords::thisComputer,
    "の Tailscale は、まだつながっていないようです。サインインしたら、ここに戻ってきてください。");
constexpr auto tailscaleMissingText = joined(
    "家の外からも", DesktopWords::thisComputer, "につなぐために、Tailscale を使います。", DesktopWords::thisComputer,
    "にはまだ入っていないようです。入れてサインインしたら、ここに戻ってきてください。");
constexpr auto helloText = joined("iPhone や iPad の Tavrin から、", DesktopWords::thisComputer,
                                  "を操作できるようにします。使えるようになるまで、いくつかの手順があります。");
constexpr auto screenText = joined(DesktopWords::thisComputer,
                                   "の画面を、iPhone や iPad に映すために使います。映るのは、つないでいる間だけです。");
constexpr auto inputText = joined("iPhone や iPad から送ったキーやトラックパッドの操作を、", DesktopWords::thisComputer,
                                  "に届けるために使います。");
constexpr auto openSettingsTitle = joined(DesktopWords::settings, "を開く");
constexpr auto readyText =
    joined("つなぐ機器を増やすときや、クリップボードを見るときは、", DesktopWords::panel, "の手の印を押してください。");

}  // namespace

GuidePages::Dots GuidePages::dots(size_t steps, size_t index) {
  Dots dots;
  dots.count = steps > 1 ? static_cast<int>(steps) - 1 : 1;
  dots.current = std::min(static_cast<int>(index), dots.count - 1);
  char label[64];
  std::snprintf(label, sizeof label, dotsLabel, static_cast<long long>(dots.current + 1),
                static_cast<long long>(dots.count));
  dots.label = label;
  return dots;
}

GuidePages::Page GuidePages::page(const std::vector<Step>& steps, size_t index, const State& state, bool hasQR) {
  Page page;
  if (!steps.empty()) index = std::min(index, steps.size() - 1);
  page.step = steps.empty() ? Step::hello : steps[index];
  page.dots = dots(steps.size(), index);
  if (index >= 1 && page.step != Step::ready) page.buttons.push_back({backTitle, Kind::plain, Action::back, false});
  auto waiting = [](std::string_view text) { return Badge{false, text}; };
  auto done = [](std::string_view text) { return Badge{true, text}; };
  switch (page.step) {
    case Step::hello:
      page.title = "Tavrin Veru を入れました";
      page.text = helloText;
      page.picture = Picture::wavingMark;
      page.buttons.push_back(primary("はじめる", Action::next));
      break;
    case Step::tailscale:
      page.title = "Tailscale を入れる";
      // Once connected, the text says nothing of not being connected.
      page.text = state.tailscale            ? tailscaleConnectedText.view()
                  : state.tailscaleInstalled ? tailscaleInstalledText.view()
                                             : tailscaleMissingText.view();
      page.picture = Picture::tailscaleTile;
      if (state.tailscale) {
        page.badge = done("Tailscale につながりました");
        page.buttons.push_back(primary("次へ", Action::next));
      } else {
        page.badge = waiting(signInBadge(state.signIn));
        page.buttons.push_back({"あとで", Kind::second, Action::next, false});
        page.buttons.push_back(primary(state.tailscaleInstalled ? "Tailscale にサインイン" : "Tailscale を入手する",
                                       Action::getTailscale));
      }
      break;
    case Step::screen:
      page.title = "画面を映す許可";
      page.text = screenText;
      page.picture = Picture::privacyRow;
      if (state.grantPages) page.pane = screenPane;
      page.paneOn = state.screen && !state.screenNeedsRelaunch;
      if (!state.screen) {
        page.badge = waiting("まだ許可されていません");
        page.buttons.push_back(primary("許可する", Action::askScreen));
      } else if (state.screenNeedsRelaunch) {
        page.badge = waiting("許可されました。開き直すと使えます");
        page.buttons.push_back(primary("Tavrin Veru を開き直す", Action::relaunch));
      } else {
        page.badge = done("許可されました");
        page.buttons.push_back(primary("次へ", Action::next));
      }
      break;
    case Step::input:
      page.title = "操作を届ける許可";
      page.text = inputText;
      page.picture = Picture::privacyRow;
      if (state.grantPages) page.pane = inputPane;
      page.paneOn = state.input;
      if (state.input) {
        page.badge = done("許可されました");
        page.buttons.push_back(primary("次へ", Action::next));
      } else {
        page.badge = waiting("まだ許可されていません");
        page.buttons.push_back(primary(openSettingsTitle, Action::askInput));
      }
      break;
    case Step::connect:
      page.title = "iPhone とつなぐ";
      page.text = "iPhone や iPad の Tavrin で ＋ を押し、この QR を読んでください。";
      page.picture = hasQR ? Picture::qr : Picture::qrPlaceholder;
      if (state.connected) {
        page.badge = done("iPhone とつながりました");
        page.buttons.push_back(primary("次へ", Action::next));
      } else {
        page.badge = waiting("読み取りを待っています…");
        // Skips the page without waiting for a device; on the Return key.
        page.buttons.push_back({"あとで", Kind::second, Action::next, true});
      }
      break;
    case Step::ready:
      page.title = "準備ができました";
      page.text = readyText;
      page.picture = Picture::menuBar;
      page.loginRow = true;
      page.buttons.push_back(primary("閉じる", Action::close));
      break;
  }
  return page;
}

void GuidePages::run(Action action, FirstRunGuideModel& model) {
  switch (action) {
    case Action::next:
      model.next();
      break;
    case Action::back:
      model.back();
      break;
    case Action::getTailscale:
      model.getTailscale();
      break;
    case Action::askScreen:
      model.askScreen();
      break;
    case Action::relaunch:
      model.relaunch();
      break;
    case Action::askInput:
      model.askInput();
      break;
    case Action::close:
      model.close();
      break;
  }
}

}  // namespace qel::app
