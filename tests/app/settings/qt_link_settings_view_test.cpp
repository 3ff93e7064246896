// The settings window and its pages offscreen, over pages with stand-in
// services on a manual main queue. With TAVRIN_SCREENSHOTS set, the
// pages and the window are written there, light and dark.
#include "app/settings/qt_link_settings_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/look/qt_look.h"
#include "app/settings/qt_clipboard_page.h"
#include "app/settings/qt_hot_key_recorder.h"
#include "app/settings/qt_link_settings_window.h"
#include "app/settings/qt_settings_palette.h"
#include "core/manual_queue.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/fake/defaults.h"
#include "platform/fake/global_hot_key.h"
#include "platform/fake/key_monitor.h"
#include "platform/fake/login_item.h"
#include "tests/support/qt_application.h"
#include "tests/support/qt_loop.h"

namespace qel::app {
namespace qt_link_settings_view_test {

// The window's model over pages whose services report the rig's fields
// and record every call; the stored settings live in `defaults`.
struct ViewRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<platform::fake::LoginItem> login = std::make_shared<platform::fake::LoginItem>();
  std::shared_ptr<LinkSettingsModel> model;
  // What the services report.
  bool screenAllowed = false;
  bool inputAllowed = false;
  bool local = false;
  std::vector<PeerRow> peers;
  std::vector<std::string> calls;
  std::vector<PeersPage::CheckAnswer> asked;
  // How often the pages were read.
  int reads = 0;

  explicit ViewRig(std::optional<LinkSettingsPage> stored = std::nullopt) {
    tavrin::test::widgetApplication();
    if (stored) defaults->set(settings::settingsPage.key, std::string(facts(*stored).raw));
    // The login item cannot be changed: it keeps reading off.
    login->refusal = "read-only";
    SettingsPageModels pages;
    pages.general = GeneralPage::make({main, defaults, login});
    pages.peers = PeersPage::make({main, defaults, [this] { return peers; },
                                   [this](const std::string& id) { calls.push_back("removePeer " + id); },
                                   [this](std::function<void(std::optional<tavrin::WakeRefusal>)> answer) {
                                     asked.push_back([answer](std::optional<std::string> problem) {
                                       answer(problem ? std::optional(tavrin::WakeRefusal::noNetwork) : std::nullopt);
                                     });
                                   }});
    pages.passphrase = PassphrasePage::make({main, [this] { calls.push_back("regenerate"); }});
    pages.permissions = PermissionsPage::make({main,
                                               [this] {
                                                 ++reads;
                                                 return screenAllowed;
                                               },
                                               [this] { return inputAllowed; },
                                               {},
                                               {},
                                               [this] { calls.push_back("openGuide"); }});
    pages.testing = TestingPage::make(
        {main, [this] { return local; }, [this](bool on) { calls.push_back(on ? "local:1" : "local:0"); }});
    model = LinkSettingsModel::make(main, defaults, pages);
    reads = 0;
  }
  LinkSettingsView::Setup setup(SettingsBuildFacts build = {}) { return {model, main, std::move(build)}; }
  std::unique_ptr<LinkSettingsView> view(SettingsBuildFacts build = {}) {
    auto made = std::make_unique<LinkSettingsView>(setup(std::move(build)));
    made->resize(LinkSettingsWindow::width, LinkSettingsWindow::height);
    return made;
  }
  // Shows `page` with what the services report now.
  void open(LinkSettingsPage page) {
    model->setPage(page);
    model->reload();
  }
};

template <class Widget>
std::vector<Widget*> all(const QWidget& root, const QString& text) {
  std::vector<Widget*> found;
  for (auto* widget : root.findChildren<Widget*>())
    // A label shows its text broken into lines for its width.
    if (QString(widget->text()).remove('\n') == text && widget->isVisibleTo(&root)) found.push_back(widget);
  return found;
}
QLabel* label(const QWidget& root, const char* text) {
  auto found = all<QLabel>(root, QString::fromUtf8(text));
  return found.empty() ? nullptr : found.front();
}
QPushButton* button(const QWidget& root, const char* text) {
  auto found = all<QPushButton>(root, QString::fromUtf8(text));
  return found.empty() ? nullptr : found.front();
}
SettingsSwitch* toggle(const QWidget& root, const char* title) {
  for (auto* control : root.findChildren<SettingsSwitch*>())
    if (control->accessibleName() == QString::fromUtf8(title)) return control;
  return nullptr;
}

TEST(LinkSettingsViewTest, TheSidebarListsSixPagesOrSevenWithTheTestingPageLast) {
  ViewRig rig;
  auto view = rig.view();
  view->show();
  ASSERT_EQ(view->rows().size(), 6u);
  EXPECT_EQ(view->rows()[0]->text(), "一般");
  EXPECT_TRUE(view->rows()[0]->selected());
  rig.model->setShowsTesting(true);
  ASSERT_EQ(view->rows().size(), 7u);
  EXPECT_EQ(view->rows().back()->text(), "テスト用");
  // A click on a row opens its page and stores it.
  QTest::mouseClick(view->rows()[3], Qt::LeftButton);
  EXPECT_EQ(rig.model->page(), LinkSettingsPage::peers);
  EXPECT_EQ(view->header()->title(), "パソコン同士");
  EXPECT_TRUE(view->rows()[3]->selected());
  EXPECT_EQ(rig.defaults->string(settings::settingsPage.key), "peers");
  // A second click on the open page's row keeps it the open one.
  QTest::mouseClick(view->rows()[3], Qt::LeftButton);
  EXPECT_TRUE(view->rows()[3]->isChecked());
  EXPECT_FALSE(view->rows()[0]->isChecked());
}

TEST(LinkSettingsViewTest, TheStoredTestingPageShowsWithNoRowSelectedWhileUnlisted) {
  ViewRig rig(LinkSettingsPage::testing);
  auto view = rig.view();
  EXPECT_EQ(view->header()->title(), "テスト用");
  EXPECT_NE(toggle(*view->form(), "このパソコンからの接続を許可"), nullptr);
  for (auto* row : view->rows()) EXPECT_FALSE(row->selected()) << row->text().toStdString();
}

TEST(LinkSettingsViewTest, TheSelectedRowTakesTheAccentOnlyWhileTheWindowIsActive) {
  ViewRig rig;
  auto view = rig.view();
  const auto palette = settingsPalette(false);
  const QColor primary = palette.color(QPalette::Active, QPalette::WindowText);
  // The accent under a white title, darkened as far as the title needs to
  // read; a deep one as it is.
  const auto active = SidebarRow::colours(true, true, palette);
  ASSERT_TRUE(active.fill);
  EXPECT_EQ(active.title, QColor(Qt::white));
  EXPECT_GE(contrastRatio(lookColour(active.title), lookColour(*active.fill)), textContrast);
  QPalette deep = palette;
  deep.setColor(QPalette::Highlight, QColor(0, 80, 160));
  EXPECT_EQ(SidebarRow::colours(true, true, deep).fill, QColor(0, 80, 160));
  // The view was never activated: its selected row is the inactive one.
  view->setPalette(palette);
  ASSERT_FALSE(view->isActiveWindow());
  const auto inactive = view->rows()[0]->colours();
  ASSERT_TRUE(inactive.fill);
  EXPECT_EQ(inactive.fill->rgb(), primary.rgb());
  EXPECT_NEAR(inactive.fill->alphaF(), 0.1, 0.01);
  EXPECT_EQ(inactive.title, primary);
  const auto other = view->rows()[1]->colours();
  EXPECT_FALSE(other.fill);
  EXPECT_EQ(other.title, primary);
}

// Counts the paints a widget gets.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// In the real window the view is a child: it hears of activation as
// WindowActivate and WindowDeactivate, and the chosen row is painted again
// at each, taking and giving back the accent.
TEST(LinkSettingsViewTest, TheChosenRowFollowsTheWindowsActivationInTheRealWindow) {
  ViewRig rig;
  auto window = LinkSettingsWindow::make(rig.setup());
  window->present();
  auto& top = window->widget();
  auto* chosen = window->view().rows()[0];
  PaintCounter counter;
  chosen->installEventFilter(&counter);
  top.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
  const auto accent = SidebarRow::colours(true, true, top.palette()).fill;
  ASSERT_TRUE(chosen->colours().fill);
  EXPECT_EQ(chosen->colours().fill, accent);
  const int whileActive = counter.paints;

  QWidget other;
  other.resize(100, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_FALSE(top.isActiveWindow());
  EXPECT_NE(chosen->colours().fill, accent);
  EXPECT_TRUE(tavrin::test::spinUntil([&] { return counter.paints > whileActive; }))
      << "the row kept its active look on screen";
  const int whileInactive = counter.paints;
  top.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
  EXPECT_TRUE(tavrin::test::spinUntil([&] { return counter.paints > whileInactive; }));
  chosen->removeEventFilter(&counter);
}

TEST(LinkSettingsViewTest, TheWindowIsMadeAt715By540AndNeverShrinksBelow700By460) {
  ViewRig rig;
  auto window = LinkSettingsWindow::make(rig.setup());
  auto& widget = window->widget();
  EXPECT_EQ(widget.size(), QSize(715, 540));
  EXPECT_EQ(widget.windowTitle(), "設定");
  widget.resize(300, 200);
  EXPECT_EQ(widget.size(), QSize(700, 460));
  // A second window over the same model is made the same way.
  EXPECT_EQ(LinkSettingsWindow::make(rig.setup())->widget().size(), QSize(715, 540));
  // A frame of ours comes back; anything else is refused.
  const auto frame = window->frame();
  EXPECT_TRUE(window->restoreFrame(frame));
  EXPECT_FALSE(window->restoreFrame("not a frame"));
  EXPECT_FALSE(window->restoreFrame(""));
}

TEST(LinkSettingsViewTest, WhileShownTheStateIsReadAtOnceAndEveryTwoSeconds) {
  ViewRig rig;
  auto window = LinkSettingsWindow::make(rig.setup());
  EXPECT_EQ(rig.reads, 0);
  window->present();
  EXPECT_EQ(rig.reads, 1);
  rig.main->advance(1.9);
  EXPECT_EQ(rig.reads, 1);
  rig.screenAllowed = true;
  rig.main->advance(0.1);
  EXPECT_EQ(rig.reads, 2);
  EXPECT_TRUE(rig.model->models().permissions->state().screenAllowed);
  rig.main->advance(4);
  EXPECT_EQ(rig.reads, 4);
  window->widget().close();
  rig.main->advance(10);
  EXPECT_EQ(rig.reads, 4);
}

TEST(LinkSettingsViewTest, ADoubleClickInTheHeaderTogglesMaximisedAndNowhereElse) {
  ViewRig rig;
  auto window = LinkSettingsWindow::make(rig.setup());
  window->present();
  auto& view = window->view();
  QTest::mouseDClick(view.form()->viewport(), Qt::LeftButton);
  QTest::mouseClick(view.header(), Qt::LeftButton);
  EXPECT_FALSE(window->widget().isMaximized());
  QTest::mouseDClick(view.header(), Qt::LeftButton);
  EXPECT_TRUE(window->widget().isMaximized());
  QTest::mouseDClick(view.header(), Qt::LeftButton);
  EXPECT_FALSE(window->widget().isMaximized());
}

TEST(LinkSettingsViewTest, TheGeneralPageOffersUpdatesOnlyWhenTheBuildCan) {
  struct Case {
    SettingsBuildFacts build;
    bool updateSwitch;
    const char* version;
  };
  const Case cases[] = {
      {{false, ""}, false, "開発中の版"}, {{false, "0.9.1"}, false, "0.9.1"}, {{true, "1.2"}, true, "1.2"}};
  for (const auto& test : cases) {
    ViewRig rig;
    auto view = rig.view(test.build);
    EXPECT_NE(label(*view->form(), "いまの版"), nullptr);
    EXPECT_NE(label(*view->form(), test.version), nullptr) << test.version;
    EXPECT_EQ(toggle(*view->form(), "アップデートを自動で確認") != nullptr, test.updateSwitch);
  }
  // The login switch flips on, and back off when the login item could not be changed.
  ViewRig rig;
  auto view = rig.view();
  auto* login = toggle(*view->form(), "ログイン時に起動");
  ASSERT_NE(login, nullptr);
  login->click();
  EXPECT_TRUE(login->isChecked());
  EXPECT_EQ(rig.login->changes, 1);
  rig.main->runDue();
  EXPECT_FALSE(login->isChecked());
}

TEST(LinkSettingsViewTest, ChoosingALockSegmentSendsItOnceAndItsNoteShowsAtOnce) {
  ViewRig rig;
  rig.open(LinkSettingsPage::soundAndLock);
  auto view = rig.view();
  EXPECT_NE(label(*view->form(), "パソコンがロック中につないだときだけ、切れたらロックし直します。"), nullptr);
  auto* automatic = button(*view->form(), "自動");
  ASSERT_NE(automatic, nullptr);
  EXPECT_TRUE(automatic->isChecked());
  auto* always = button(*view->form(), "いつも");
  ASSERT_NE(always, nullptr);
  const auto writes = rig.defaults->writes();
  always->click();
  EXPECT_EQ(rig.defaults->writes(), writes + 1);
  EXPECT_EQ(rig.defaults->string(settings::lockAfterPhoneGoes.key), "always");
  EXPECT_NE(label(*view->form(), "切れたら、いつもパソコンをロックします。"), nullptr);
  EXPECT_TRUE(always->isChecked());
  EXPECT_FALSE(automatic->isChecked());
}

TEST(LinkSettingsViewTest, ThePeersPageListsOtherHostsAsPlainTextAndRemovesThem) {
  ViewRig rig;
  rig.open(LinkSettingsPage::peers);
  auto view = rig.view();
  EXPECT_NE(label(*view->form(), "まだありません。iPhone の 設定 › クリップボード で選べます。"), nullptr);
  EXPECT_TRUE(all<QPushButton>(*view->form(), "外す").empty());

  rig.peers = {{"veru-1", "<b>x</b>", true}, {"veru-2", "居間の Mac", false}};
  rig.model->reload();
  EXPECT_EQ(label(*view->form(), "まだありません。iPhone の 設定 › クリップボード で選べます。"), nullptr);
  auto* name = label(*view->form(), "<b>x</b>");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
  EXPECT_EQ(name->toolTip(), "&lt;b&gt;x&lt;/b&gt;");
  EXPECT_NE(label(*view->form(), "つながっています"), nullptr);
  EXPECT_NE(label(*view->form(), "つながっていません"), nullptr);
  const auto removes = all<QPushButton>(*view->form(), "外す");
  ASSERT_EQ(removes.size(), 2u);
  // The kit forgets the peer: the row goes at the re-read that follows.
  rig.peers.erase(rig.peers.begin());
  removes[0]->click();
  EXPECT_EQ(rig.calls, std::vector<std::string>{"removePeer veru-1"});
  EXPECT_EQ(label(*view->form(), "<b>x</b>"), nullptr);
  EXPECT_EQ(all<QPushButton>(*view->form(), "外す").size(), 1u);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(LinkSettingsViewTest, TheLocalNetworkCheckShowsItsAnswersAndKeepsTheLastWhileWakingIsOff) {
  ViewRig rig;
  auto& asked = rig.asked;
  rig.open(LinkSettingsPage::peers);
  auto view = rig.view();
  auto* check = button(*view->form(), "確かめる");
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isEnabled());
  check->click();
  EXPECT_NE(label(*view->form(), "確かめています…"), nullptr);
  ASSERT_EQ(asked.size(), 1u);
  asked[0](std::nullopt);
  EXPECT_NE(label(*view->form(), "使えます"), nullptr);
  // A second press while a first check still runs: the last answer stays.
  check->click();
  check->click();
  ASSERT_EQ(asked.size(), 3u);
  asked[2](std::string("家のネットワークが見つかりません。"));
  asked[1](std::nullopt);
  EXPECT_NE(label(*view->form(), "使えます"), nullptr);
  check->click();
  asked[3](std::string("家のネットワークが見つかりません。"));
  EXPECT_NE(label(*view->form(), "家のネットワークが見つかりません。"), nullptr);

  auto* wake = toggle(*view->form(), "同じネットワークの機器を起こす");
  ASSERT_NE(wake, nullptr);
  wake->click();
  EXPECT_FALSE(check->isEnabled());
  rig.main->runDue();
  EXPECT_EQ(rig.defaults->boolean(settings::wakeAllowed.key), false);
  EXPECT_FALSE(rig.model->models().peers->state().wakeAllowed);
  EXPECT_FALSE(check->isEnabled());
  EXPECT_NE(label(*view->form(), "家のネットワークが見つかりません。"), nullptr);
  // An answer after the view went is dropped.
  check->setEnabled(true);
  check->click();
  view.reset();
  asked.back()(std::nullopt);
}

TEST(LinkSettingsViewTest, GrantedPermissionsShowAsGrantedWithoutButtons) {
  ViewRig rig;
  rig.open(LinkSettingsPage::permissions);
  auto view = rig.view();
  EXPECT_EQ(all<QPushButton>(*view->form(), "デスクトップの設定を開く…").size(), 2u);
  rig.screenAllowed = true;
  rig.inputAllowed = true;
  rig.model->reload();
  EXPECT_EQ(all<QLabel>(*view->form(), "許可済み").size(), 2u);
  EXPECT_TRUE(all<QPushButton>(*view->form(), "デスクトップの設定を開く…").empty());
  ASSERT_NE(button(*view->form(), "はじめの案内を開く…"), nullptr);
  button(*view->form(), "はじめの案内を開く…")->click();
  EXPECT_EQ(rig.calls, std::vector<std::string>{"openGuide"});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(LinkSettingsViewTest, ThePassphraseAndTestingPagesCallTheirOwner) {
  ViewRig rig;
  rig.open(LinkSettingsPage::passphrase);
  auto view = rig.view();
  ASSERT_NE(button(*view->form(), "作り直す…"), nullptr);
  button(*view->form(), "作り直す…")->click();
  EXPECT_EQ(rig.calls, std::vector<std::string>{"regenerate"});
  rig.open(LinkSettingsPage::testing);
  auto* local = toggle(*view->form(), "このパソコンからの接続を許可");
  ASSERT_NE(local, nullptr);
  local->click();
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"regenerate", "local:1"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(LinkSettingsViewTest, TheClipboardPageRecordsWithTheKeysTheWindowIsGiven) {
  ViewRig rig;
  // The hot key the page pauses while recording.
  auto key = std::make_shared<platform::fake::GlobalHotKey>();
  auto hotKey = ShelfHotKey::make(rig.main, key, [] {});
  hotKey->follow(rig.defaults);
  SettingsPageModels pages;
  pages.clipboard = ClipboardPage::make({rig.main, rig.defaults, nullptr, hotKey, {}, {}, {}});
  rig.model = LinkSettingsModel::make(rig.main, rig.defaults, pages);
  rig.open(LinkSettingsPage::clipboard);
  auto monitor = std::make_shared<platform::fake::KeyMonitor>();
  auto setup = rig.setup();
  setup.keys = {monitor, nullptr, [] {}};
  LinkSettingsView view(setup);
  // The page class has no meta-object of its own: found by its name.
  auto* page = static_cast<QtClipboardPage*>(view.form()->findChild<QWidget*>(QStringLiteral("clipboardPage")));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(label(*view.form(), "この設定はまだ用意できていません。"), nullptr);
  EXPECT_NE(label(*view.form(), "ショートカットで開く"), nullptr);
  ASSERT_TRUE(key->held);
  page->recorder().mainButton().click();
  EXPECT_EQ(monitor->installed(), 1u);
  EXPECT_FALSE(key->held);
  // Escape ends recording and gives the hot key back.
  monitor->press({53, 0, {}});
  EXPECT_EQ(monitor->installed(), 0u);
  EXPECT_TRUE(key->held);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The pictures: every page at 700 × 520 and the window, light and dark,
// over a sample state.
TEST(LinkSettingsViewTest, RendersThePagesAndTheWindowInLightAndDark) {
  const char* folder = std::getenv("TAVRIN_SCREENSHOTS");
  for (const bool dark : {false, true}) {
    ViewRig rig;
    rig.login->on = true;
    settings::lockAfterPhoneGoes.write(rig.defaults.get(), std::string("always"));
    rig.screenAllowed = true;
    rig.peers = {{"veru-1", "書斎のパソコン", true}, {"veru-2", "<b>居間</b>", false}};
    rig.model->setShowsTesting(true);
    rig.model->reload();
    const char* appearance = dark ? "dark" : "light";
    for (const auto& page : linkSettingsPages()) {
      rig.model->setPage(page.page);
      LinkSettingsView view(rig.setup({false, "1.0.0"}));
      view.setPalette(settingsPalette(dark));
      view.resize(700, 520);
      view.show();
      // The layouts settle as they would in the loop.
      QCoreApplication::sendPostedEvents();
      EXPECT_EQ(view.header()->title(), QString::fromUtf8(page.title.data(), qsizetype(page.title.size())));
      if (!folder) continue;
      const auto path =
          std::filesystem::path(folder) / ("settings-" + std::string(page.raw) + "-" + appearance + ".png");
      EXPECT_TRUE(renderToPng(view, QString::fromStdString(path.string()))) << path;
    }
    rig.model->setPage(LinkSettingsPage::general);
    auto window = LinkSettingsWindow::make(rig.setup({false, "1.0.0"}));
    window->widget().setPalette(settingsPalette(dark));
    window->present();
    QCoreApplication::sendPostedEvents();
    if (folder) {
      const auto path = std::filesystem::path(folder) / (std::string("settings-window-") + appearance + ".png");
      EXPECT_TRUE(renderToPng(window->widget(), QString::fromStdString(path.string()))) << path;
    }
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace qt_link_settings_view_test
}  // namespace qel::app
