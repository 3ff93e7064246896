#include "app/guide/qt_first_run_guide_view.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTest>

#include "app/guide/qt_guide_controls.h"
#include "app/guide/qt_guide_window.h"
#include "app/look/qt_lined_text.h"
#include "app/look/qt_look.h"
#include "core/manual_queue.h"
#include "tests/app/guide/guide_qt_support.h"
#include "tests/app/look/whole_lines.h"

namespace qel::app {
namespace qt_first_run_guide_view_test {

using Step = FirstRunGuidePolicy::Step;
using State = FirstRunGuideModel::State;

// The view over a model whose buttons are recorded; the test plays the
// main queue's thread, the toolkit's.
struct ViewRig {
  explicit ViewRig(Step step, State state = {}) {
    testing::guideApplication();
    const auto steps = FirstRunGuidePolicy::steps(false);
    const auto at = std::find(steps.begin(), steps.end(), step) - steps.begin();
    FirstRunGuideModel::Actions actions;
    actions.moved = [this](Step to) { moves.push_back(to); };
    actions.close = [this] { ++closes; };
    actions.setLogin = [this](bool on) { logins.push_back(on); };
    model = std::make_shared<FirstRunGuideModel>(main, steps, static_cast<size_t>(at), state, actions);
    view = std::make_unique<FirstRunGuideView>(model, AppearanceMatch::light, clock, true);
    view->setAttribute(Qt::WA_DontShowOnScreen, true);
    view->show();
  }
  std::vector<QString> labels() const {
    std::vector<QString> out;
    for (auto* button : view->buttons()) out.push_back(button->label());
    return out;
  }
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  tavrin::OnManualQueue playing{*main};
  std::shared_ptr<tavrin::ManualClock> clock = std::make_shared<tavrin::ManualClock>(tavrin::ManualTimeline::make());
  std::vector<Step> moves;
  int closes = 0;
  std::vector<bool> logins;
  std::shared_ptr<FirstRunGuideModel> model;
  std::unique_ptr<FirstRunGuideView> view;
};

// The guide's window opens centred on the screen, and follows the desktop
// between light and dark while open, page and ground alike.
TEST(FirstRunGuideViewTest, TheWindowOpensCentredAndFollowsLightAndDarkWhileOpen) {
  auto& application = testing::guideApplication();
  const QPalette before = QApplication::palette();
  application.setPalette(paletteOf(Appearance::light));
  const auto steps = FirstRunGuidePolicy::steps(false);
  const auto main = tavrin::ManualQueue::make("main");
  const tavrin::OnManualQueue playing(*main);
  auto model = std::make_shared<FirstRunGuideModel>(main, steps, 0, State{});
  auto clock = std::make_shared<tavrin::ManualClock>(tavrin::ManualTimeline::make());
  auto window = std::static_pointer_cast<QtGuideWindow>(QtGuideWindow::maker({}, clock)(model, {}));
  window->bringToFront();
  QWidget* shown = window->widget();
  ASSERT_TRUE(shown && shown->isVisible());
  const QRect screen = shown->screen()->availableGeometry();
  EXPECT_LE((shown->frameGeometry().center() - screen.center()).manhattanLength(), 2)
      << "at " << shown->frameGeometry().x() << "," << shown->frameGeometry().y();

  auto* view = window->view();
  const auto ground = [&] { return shown->palette().color(QPalette::Window); };
  EXPECT_EQ(view->appearance(), AppearanceMatch::light);
  const QColor light = ground();
  const auto* lightTitle = view->explanation();
  // The desktop's switch as Qt tells it: to the windows only, never to the
  // view inside.
  const auto switchTo = [&](Appearance appearance) {
    application.setPalette(paletteOf(appearance));
    QCoreApplication::sendPostedEvents();
  };
  switchTo(Appearance::dark);
  EXPECT_EQ(view->appearance(), AppearanceMatch::dark);
  EXPECT_NE(ground(), light);
  EXPECT_EQ(ground(), guideColour(GuideColor::Role::ground, AppearanceMatch::dark));
  EXPECT_NE(view->explanation(), lightTitle) << "the page was not drawn again";
  switchTo(Appearance::light);
  EXPECT_EQ(view->appearance(), AppearanceMatch::light);
  EXPECT_EQ(ground(), light);

  window->close();
  window.reset();
  application.setPalette(before);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(FirstRunGuideViewTest, ReturnPressesThePagesDefaultButton) {
  ViewRig rig(Step::hello);
  EXPECT_EQ(rig.view->size(), QSize(520, 540));
  EXPECT_EQ(rig.labels(), std::vector<QString>{"はじめる"});
  QTest::keyClick(rig.view.get(), Qt::Key_Return);
  EXPECT_EQ(rig.model->step(), Step::tailscale);
  EXPECT_EQ(rig.labels(), (std::vector<QString>{"戻る", "あとで", "Tailscale を入手する"}));

  // On the connect page without a device, Return is "あとで": on to ready.
  ViewRig connect(Step::connect);
  QTest::keyClick(connect.view.get(), Qt::Key_Enter);
  EXPECT_EQ(connect.moves, std::vector<Step>{Step::ready});
  EXPECT_EQ(connect.labels(), std::vector<QString>{"閉じる"});
  EXPECT_EQ(connect.closes, 0);
  QTest::keyClick(connect.view.get(), Qt::Key_Return);
  EXPECT_EQ(connect.closes, 1);
}

TEST(FirstRunGuideViewTest, TheLoginSwitchOnlyAsksAndMovesWithTheState) {
  ViewRig rig(Step::ready, State{.login = true});
  auto* toggle = rig.view->loginSwitch();
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isChecked());
  auto& asked = rig.logins;
  toggle->click();
  EXPECT_EQ(asked, std::vector<bool>{false});
  EXPECT_TRUE(toggle->isChecked()) << "moved before the state did";
  auto state = rig.model->state();
  state.login = false;
  rig.model->publish(state);
  EXPECT_EQ(rig.view->loginSwitch(), toggle) << "the page was rebuilt for the switch alone";
  EXPECT_FALSE(toggle->isChecked());
  // A refused change: the state stays, so does the switch.
  toggle->click();
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
  EXPECT_FALSE(toggle->isChecked());
}

TEST(FirstRunGuideViewTest, ALongExplanationWrapsWithinItsWidthAndIsNeverCut) {
  ViewRig rig(Step::hello);
  QString text;
  for (int i = 0; i < 12; ++i) text += "とても長い説明の文がここに続きます。Tailscale と iPhone の話。";
  GuideText long_(text, viewFont(13), Qt::black, GuidePageMeasures::textWidth);
  long_.setFixedSize(long_.sizeHint());
  EXPECT_EQ(long_.width(), 333);
  EXPECT_LE(long_.widestLine(), 332.8 + 0.5);
  GuideText oneLine("短い", viewFont(13), Qt::black, 5);
  EXPECT_GT(long_.height(), 8 * oneLine.sizeHint().height()) << "not all lines are there";
  // The page's own text: its full height, the badge below it.
  ViewRig screen(Step::screen);
  auto* explanation = screen.view->explanation();
  EXPECT_EQ(explanation->height(), explanation->heightForWidth(explanation->width()));
  EXPECT_LE(explanation->width(), 333);
}

// Japanese breaks anywhere: no page's explanation leaves its last one or two
// characters ("い。") on a line of their own, and each keeps every character.
TEST(FirstRunGuideViewTest, NoExplanationLeavesOneOrTwoCharactersAlone) {
  const std::pair<Step, State> pages[] = {{Step::hello, {}},
                                          {Step::tailscale, {}},
                                          {Step::tailscale, {.tailscaleInstalled = true}},
                                          {Step::tailscale, {.tailscale = true}},
                                          {Step::screen, {}},
                                          {Step::input, {}},
                                          {Step::connect, {}},
                                          {Step::ready, {}}};
  for (const auto& [step, state] : pages) {
    ViewRig rig(step, state);
    auto* explanation = rig.view->explanation();
    const auto lines = explanation->lines(explanation->width());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.join(""), explanation->text());
    if (lines.size() > 1) {
      EXPECT_GE(lines.back().trimmed().size(), GuideText::shortestLastLine)
          << explanation->text().toStdString() << " ends with \"" << lines.back().toStdString() << "\"";
    }
  }
}

// The privacy row's pane ("デスクトップの設定 ＞ アクセシビリティ") takes a
// second line on the card rather than losing the end of a word; the
// explanations break where phrases do.
TEST(FirstRunGuideViewTest, ThePaneAndTheExplanationsKeepTheirWordsWhole) {
  // Told by its C++ type: the class has no meta-object of its own.
  const auto paneOf = [](ViewRig& rig) -> LinedText* {
    for (auto* child : rig.view->findChildren<QWidget*>())
      if (auto* text = dynamic_cast<LinedText*>(child); text && text->text().contains("＞")) return text;
    return nullptr;
  };
  for (const Step step : {Step::screen, Step::input}) {
    // Under X11 no settings page grants it: the row names none.
    ViewRig x11(step);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(paneOf(x11), nullptr);
    ViewRig rig(step, State{.grantPages = true});
    QCoreApplication::sendPostedEvents();
    LinedText* pane = paneOf(rig);
    ASSERT_NE(pane, nullptr);
    const QFontMetricsF metrics(pane->font());
    for (const auto& line : pane->lines())
      EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), pane->width() + 0.5) << line.toStdString();
    EXPECT_GE(pane->height(), pane->heightForWidth(pane->width()));
    const QString name = step == Step::input ? "アクセシビリティ" : "画面収録";
    EXPECT_EQ(testing::brokenBadly(pane->lines(), {name}), "") << pane->lines().join(" / ").toStdString();
  }
  // Every page's explanation, Tailscale's in each of its three wordings.
  State installed;
  installed.tailscaleInstalled = true;
  State connected;
  connected.tailscale = true;
  const std::pair<Step, State> pages[] = {
      {Step::hello, {}},  {Step::tailscale, {}}, {Step::tailscale, installed}, {Step::tailscale, connected},
      {Step::screen, {}}, {Step::input, {}},     {Step::connect, {}},          {Step::ready, {}}};
  for (const auto& [step, state] : pages) {
    ViewRig rig(step, state);
    QCoreApplication::sendPostedEvents();
    auto* explanation = rig.view->explanation();
    EXPECT_EQ(testing::brokenBadly(explanation->lines(explanation->width())), "") << int(step);
  }
}

TEST(FirstRunGuideViewTest, TheConnectPageShowsTheCodeOrThePlaceholder) {
  ViewRig rig(Step::connect);
  const QImage without = testing::drawn(*rig.view);
  rig.model->publishQR(ConnectCode::make("tavrin://100.64.0.1:5290/#t=aaaa"));
  const QImage with = testing::drawn(*rig.view);
  // The code's black modules appear only with the code.
  EXPECT_EQ(testing::count(without, {0, 0, 0}), 0);
  EXPECT_GT(testing::count(with, {0, 0, 0}), 2000);
}

}  // namespace qt_first_run_guide_view_test
}  // namespace qel::app
