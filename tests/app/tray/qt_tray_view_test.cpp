// The tray's Qt view: offscreen for its menu's actions and the screenshots
// (with TAVRIN_SCREENSHOTS set, the icons and menus are written there), and
// on a private Xvfb with a real tray (trayer) for the icon's embedding.
#include "app/tray/qt_tray_view.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/look/qt_look.h"
#include "app/tray/tray_controller.h"
#include "core/manual_queue.h"
#include "platform/qt/qt_tray_icon.h"
#include "tests/app/look/text_contrast.h"
#include "tests/app/tray/tray_stand_ins.h"
#include "tests/support/qt_loop.h"
#include "tests/support/trayer.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace qt_tray_view_test {

using testing::HostStatusStandIn;
using testing::MenuShelfStandIn;
using testing::shelfItem;
using Badge = TrayIconLook::Badge;

std::optional<std::filesystem::path> screenshots() {
  const char* folder = std::getenv("TAVRIN_SCREENSHOTS");
  if (!folder) return std::nullopt;
  return std::filesystem::path(folder);
}

// The controller over the Qt view and stand-ins of the host and the shelf.
struct QtTrayRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread, as the toolkit's does.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<HostStatusStandIn> host = std::make_shared<HostStatusStandIn>();
  std::shared_ptr<MenuShelfStandIn> shelf = std::make_shared<MenuShelfStandIn>();
  std::shared_ptr<platform::qt::QtTrayIcon> icon = std::make_shared<platform::qt::QtTrayIcon>();
  QtTrayView* view = nullptr;
  // The features' answers to the menu's commands, beside the tray's own.
  std::shared_ptr<MenuCommands> commands = std::make_shared<MenuCommands>();
  std::shared_ptr<TrayController> tray;
  // What the menu's quit runs.
  std::function<void()> quit;

  QtTrayRig() {
    auto kit = QtTrayView::kit(icon);
    TrayController::Services services;
    services.main = main;
    services.host = host;
    services.menu.shelf = shelf;
    services.menu.measure = kit.measure;
    services.menu.measureSmall = kit.measureSmall;
    services.menu.pictureSize = kit.pictureSize;
    services.menu.clock = std::make_shared<tavrin::ManualClock>(tavrin::ManualTimeline::make(), 1'800'000'000.0);
    services.quit = [this] {
      if (quit) quit();
    };
    services.commands = commands;
    services.makeView = [this, make = kit.makeView] {
      auto made = make();
      view = static_cast<QtTrayView*>(made.get());
      return made;
    };
    tray = TrayController::make(std::move(services));
    tray->buildMenu();
    tray->checkProblem();
    tray->startProblemTimer();
    tray->updateIcon();
  }
  QAction* action(const QString& text) {
    for (auto* action : view->menu().actions())
      if (action->text() == text) return action;
    return nullptr;
  }
  void openMenu() { emit view->menu().aboutToShow(); }
};

QApplication& offscreenApplication() {
  static int argc = 1;
  static char name[] = "qt_tray_view_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* app = new QApplication(argc, argv);
  return *app;
}

void writeMenu(QMenu& menu, const char* file) {
  const auto folder = screenshots();
  if (!folder) return;
  menu.ensurePolished();
  menu.adjustSize();
  QImage image(menu.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  menu.render(&image);
  EXPECT_TRUE(image.save(QString::fromStdString((*folder / file).string()), "PNG")) << file;
}

// The panels an icon must read on: trayer's light one and a dark one.
constexpr std::pair<Colour, const char*> panels[] = {{{220, 218, 213}, "light"}, {Palette::sumi, "dark"}};

// The icon of `side` pixels over a panel of colour `ground`.
QImage onPanel(const TrayIconLook& look, int side, Colour ground) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(qtColour(ground));
  QPainter painter(&image);
  painter.drawImage(0, 0, QtTrayView::paintIcon(look, side));
  painter.end();
  return image;
}

// Writes "<file>-light.png" and "<file>-dark.png": the icon at four times
// the tray's size on each panel.
void writeIcon(const TrayIconLook& look, const char* file) {
  const auto folder = screenshots();
  if (!folder) return;
  for (const auto& [ground, name] : panels) {
    const auto path = *folder / (std::string(file) + "-" + name + ".png");
    EXPECT_TRUE(onPanel(look, 88, ground).save(QString::fromStdString(path.string()), "PNG")) << path;
  }
}

// The contrast ratio of two pixels.
double contrast(QRgb a, QRgb b) {
  const auto colour = [](QRgb pixel) {
    return Colour{uint8_t(qRed(pixel)), uint8_t(qGreen(pixel)), uint8_t(qBlue(pixel))};
  };
  return contrastRatio(colour(a), colour(b));
}

// The share of the icon's pixels that stand out from the panel by at least
// 3:1.
double standingOut(const QImage& image, Colour ground) {
  const QRgb panel = qtColour(ground).rgb();
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += contrast(image.pixel(x, y), panel) >= 3.0;
  return double(count) / (image.width() * image.height());
}

// A PNG of 96 × 48: sky over a field.
tavrin::Bytes landscape() {
  QImage image(96, 48, QImage::Format_RGB32);
  image.fill(QColor(90, 150, 220));
  QPainter painter(&image);
  painter.fillRect(0, 30, 96, 18, QColor(70, 140, 60));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return tavrin::Bytes(bytes.begin(), bytes.end());
}

TEST(QtTrayViewTest, TheMenuShowsTheModelsEntriesAndOutsideTextsAsTheyAre) {
  offscreenApplication();
  QtTrayRig rig;
  rig.shelf->list = {{shelfItem("a", tavrin::ShelfItem::Kind::text, "A&B <b>x</b>"), std::nullopt, true},
                     {shelfItem("b", tavrin::ShelfItem::Kind::image, "画像 96×48"), std::nullopt, true},
                     {shelfItem("c", tavrin::ShelfItem::Kind::image, "画像"), std::nullopt, true}};
  rig.shelf->thumbnails["b"] = landscape();
  rig.shelf->thumbnails["c"] = {'n', 'o', 't'};
  rig.shelf->list[0].item.from = "Ann's <i>iPad</i> & more";
  rig.openMenu();

  auto* status = rig.action("待機中  100.64.0.7");
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->isEnabled());
  // Drawn in its parts (the heading semibold, the details regular), not as
  // one grey title.
  auto* drawn = qobject_cast<QWidgetAction*>(status);
  ASSERT_TRUE(drawn);
  ASSERT_TRUE(drawn->defaultWidget());
  EXPECT_EQ(drawn->defaultWidget()->accessibleName(), QStringLiteral("待機中  100.64.0.7"));
  auto* row = rig.action("A&&B <b>x</b>");  // reads "A&B <b>x</b>"
  ASSERT_TRUE(row);
  EXPECT_EQ(row->toolTip(), "Ann's &lt;i&gt;iPad&lt;/i&gt; &amp; more · 2 分前");
  EXPECT_FALSE(rig.action("まだ何もありません")->isVisible());
  // The thumbnail is drawn into the row's canvas; one that cannot be read
  // shows "photo".
  EXPECT_EQ(rig.action("画像 96×48")->icon().availableSizes().value(0), QSize(28, 20));
  EXPECT_EQ(rig.action("画像")->icon().availableSizes().value(0), QSize(16, 16));
  EXPECT_EQ(rig.action("Tavrin Veru を終了")->shortcut(), QKeySequence("Ctrl+Q"));
  // No tray embeds the icon here: it offers no drops.
  EXPECT_FALSE(rig.icon->acceptDrops({}));
  EXPECT_EQ(rig.action("アップデートを確認…"), nullptr);
  writeMenu(rig.view->menu(), "menu-waiting.png");

  // Choosing the row copies it, through the model.
  row->trigger();
  EXPECT_EQ(rig.shelf->puts, std::vector<std::string>{"a"});

  rig.tray->status({ServerStatus::Connected{"100.64.0.9", "Ann's iPad"}});
  rig.tray->sound(true);
  rig.tray->playingChanged(true);
  rig.tray->fit({tavrin::FitState::Mode::virtual_, 1180, 820}, "Ann's iPad");
  rig.openMenu();
  ASSERT_TRUE(rig.action("接続中  Ann's iPad  100.64.0.9"));
  EXPECT_TRUE(rig.action("音をこのパソコンに戻す")->isVisible());
  EXPECT_TRUE(rig.action("元の大きさに戻す")->isVisible());
  rig.action("元の大きさに戻す")->trigger();
  EXPECT_EQ(rig.host->commands, std::vector<std::string>{"revertFit"});
  writeMenu(rig.view->menu(), "menu-connected.png");

  // On a dark desktop the menu's symbols are drawn anew in its text colour
  // when it opens: each stands out from the menu's ground.
  const QPalette light = QApplication::palette();
  QApplication::setPalette(paletteOf(Appearance::dark));
  // The desktop's theme gives menus a palette of their own, turned with it.
  rig.view->menu().setPalette(paletteOf(Appearance::dark));
  rig.openMenu();
  const QRgb ground = rig.view->menu().palette().color(QPalette::Window).rgb();
  for (const char* title : {"元の大きさに戻す", "A&&B <b>x</b>", "画像"}) {
    const QImage symbol = rig.action(title)->icon().pixmap(16, 16).toImage();
    QRgb strongest = 0;  // the symbol's most opaque pixel
    for (int y = 0; y < symbol.height(); ++y)
      for (int x = 0; x < symbol.width(); ++x)
        if (qAlpha(symbol.pixel(x, y)) > qAlpha(strongest)) strongest = symbol.pixel(x, y);
    EXPECT_GE(contrast(strongest, ground), 3.0) << title;
  }
  writeMenu(rig.view->menu(), "menu-connected-dark.png");
  QApplication::setPalette(light);
  rig.view->menu().setPalette(QPalette());
  rig.view->menu().setAttribute(Qt::WA_SetPalette, false);

  // The icons the tray shows in each state, on a light and a dark panel.
  writeIcon({Badge::none, "Tavrin Veru: 待機中", true}, "tray-waiting");
  writeIcon({Badge::error, "Tailscale のアドレスが見つかりません", false}, "tray-problem");
  writeIcon({Badge::update, "新しい版があります", false}, "tray-update");
  writeIcon({Badge::none, "Tavrin Veru: 接続中", false}, "tray-connected");
}

// Panels are light or dark and the icon cannot know which: in every state a
// good part of it stands out 3:1 from either, and waiting and connected are
// told apart at a glance on both.
// Every line of the menu the host writes reads on the menu (4.5:1), in
// light, dark, the toolkit's own palette (no desktop theme) and the
// desktop's light and dark palettes, turned one after the other on the
// open menu: the status line's details, the sound's and the fit's lines,
// the clipboard's header, the rows. The header is drawn once, never
// etched as the styles draw a disabled entry.
TEST(QtTrayViewTest, TheMenusLinesReadInEveryAppearance) {
  offscreenApplication();
  QtTrayRig rig;
  rig.shelf->list = {{shelfItem("a", tavrin::ShelfItem::Kind::text, "会議は 3 時から"), std::nullopt, true},
                     {shelfItem("f", tavrin::ShelfItem::Kind::file, "見積書.pdf"), std::nullopt, true}};
  rig.tray->status({ServerStatus::Connected{"100.64.0.9", "Ann's iPad"}});
  rig.tray->sound(true);
  rig.tray->fit({tavrin::FitState::Mode::virtual_, 1180, 820}, "Ann's iPad");
  const QPalette desktop = QApplication::palette();
  const std::pair<const char*, QPalette> palettes[] = {{"light", paletteOf(Appearance::light)},
                                                       {"dark", paletteOf(Appearance::dark)},
                                                       {"no desktop theme", QApplication::style()->standardPalette()},
                                                       {"desktop light", desktopPalette(Appearance::light)},
                                                       {"desktop dark", desktopDarkPalette()}};
  QMenu& menu = rig.view->menu();
  for (const auto& [name, palette] : palettes) {
    QApplication::setPalette(palette);
    // The desktop's theme gives menus a palette of their own, turned with it.
    menu.setPalette(palette);
    rig.openMenu();
    menu.ensurePolished();
    menu.adjustSize();
    QImage image(menu.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    menu.render(&image);
    int lines = 0;
    for (auto* action : menu.actions()) {
      if (!action->isVisible() || action->isSeparator() || action->text().isEmpty()) continue;
      if (!action->isEnabled() && !qobject_cast<QWidgetAction*>(action)) continue;
      ++lines;
      // Only the text's part: the room for the icon left out.
      const QRect area = menu.actionGeometry(action).adjusted(28, 0, 0, 0);
      EXPECT_GE(tavrin::test::inkContrast(image, area), textContrast) << action->text().toStdString() << " in " << name;
    }
    EXPECT_GE(lines, 7) << name;
    // The header: one line of its own, not a disabled entry for the style
    // to draw.
    auto* header = qobject_cast<QWidgetAction*>(rig.action("クリップボード"));
    ASSERT_TRUE(header) << name;
    EXPECT_FALSE(header->isEnabled());
    // The look's own light and dark menus are pictured with the menu's
    // other tests.
    if (std::string_view(name).find(' ') != std::string_view::npos)
      writeMenu(menu, ("menu-connected-" + QString(name).replace(' ', '-').toStdString() + ".png").c_str());
    // A file's row has its symbol where no icon theme gives one.
    for (const char* title : {"会議は 3 時から", "見積書.pdf"}) {
      ASSERT_TRUE(rig.action(title)) << title;
      EXPECT_FALSE(rig.action(title)->icon().isNull()) << title;
    }
  }
  QApplication::setPalette(desktop);
  menu.setPalette(QPalette());
  menu.setAttribute(Qt::WA_SetPalette, false);
}

TEST(QtTrayViewTest, EveryIconReadsOnALightAndADarkPanel) {
  offscreenApplication();
  const std::pair<TrayIconLook, const char*> looks[] = {{{Badge::none, "", true}, "waiting"},
                                                        {{Badge::none, "", false}, "connected"},
                                                        {{Badge::error, "", false}, "problem"},
                                                        {{Badge::update, "", false}, "update"}};
  for (const int side : {22, 44})
    for (const auto& [ground, panel] : panels) {
      for (const auto& [look, name] : looks)
        EXPECT_GE(standingOut(onPanel(look, side, ground), ground), 0.2) << name << " on " << panel << " at " << side;
      // Waiting and connected: most of the icon changes colour strongly.
      const auto waiting = onPanel(looks[0].first, side, ground);
      const auto connected = onPanel(looks[1].first, side, ground);
      int changed = 0;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) changed += contrast(waiting.pixel(x, y), connected.pixel(x, y)) >= 3.0;
      EXPECT_GE(double(changed) / (side * side), 0.4) << panel << " at " << side;
    }
  // What the light panel looked like before: a light glyph alone on it.
  const QRgb oldGlyph = qRgb(232, 229, 221);
  EXPECT_LT(contrast(oldGlyph, qtColour(panels[0].first).rgb()), 1.5) << "the contrast measure is off";
}

TEST(QtTrayViewTest, IconsDifferByBadgeAndDimming) {
  offscreenApplication();
  const auto waiting = QtTrayView::paintIcon({Badge::none, "", true}, 22);
  const auto connected = QtTrayView::paintIcon({Badge::none, "", false}, 22);
  const auto problem = QtTrayView::paintIcon({Badge::error, "", false}, 22);
  EXPECT_EQ(waiting.size(), QSize(22, 22));
  EXPECT_NE(waiting, connected);
  EXPECT_NE(connected, problem);
  // The red badge is red.
  const QColor badge = problem.pixelColor(17, 16);
  EXPECT_EQ(badge.rgb(), qtColour(Palette::badgeError).rgb());
  for (const auto* name : {"circle", "circle.fill", "exclamationmark.triangle.fill", "speaker.slash", "speaker.wave.2",
                           "arrow.uturn.backward", "key", "text.alignleft", "photo"})
    EXPECT_FALSE(symbolIcon(name, 16, Qt::black).isNull()) << name;
  EXPECT_TRUE(symbolIcon("no.such.symbol", 16, Qt::black).isNull());
}

// The keys the menu shows beside its items work while it is open; a key
// of no item, or of a hidden one, does nothing.
TEST(QtTrayViewTest, TheKeysTheMenuShowsWorkWhileItIsOpen) {
  offscreenApplication();
  QtTrayRig rig;
  std::vector<std::string> chosen;
  rig.quit = [&chosen] { chosen.emplace_back("terminate"); };
  rig.commands->handle(MenuCommand::openSettings, [&chosen] { chosen.emplace_back("openSettings"); });
  auto& menu = rig.view->menu();
  struct Case {
    Qt::Key key;
    std::vector<std::string> expected;
  };
  const Case cases[] = {{Qt::Key_Q, {"terminate"}}, {Qt::Key_Comma, {"openSettings"}}, {Qt::Key_K, {}}};
  for (const auto& c : cases) {
    chosen.clear();
    menu.popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    QTest::keyClick(&menu, c.key, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, c.expected) << c.key;
    if (!c.expected.empty()) {
      EXPECT_FALSE(menu.isVisible()) << c.key;
    }
    menu.hide();
  }
}

// The application's menu bar goes into the window it is given, where its
// edit items work on the window's focused text field and its window items
// on the window; the others reach the controller.
TEST(QtTrayViewTest, TheMenuBarSitsInItsWindowAndActsOnIt) {
  offscreenApplication();
  QtTrayRig rig;
  std::vector<std::string> chosen;
  rig.quit = [&chosen] { chosen.emplace_back("terminate"); };
  for (const auto command :
       {MenuCommand::openSettings, MenuCommand::about, MenuCommand::togglePin, MenuCommand::openPanel})
    rig.commands->handle(command, [&chosen, command] { chosen.emplace_back(wordOf(command)); });
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit(QStringLiteral("あいう"));
  layout->addWidget(field);
  window.show();
  window.activateWindow();
  field->setFocus();
  QCoreApplication::processEvents();
  ASSERT_TRUE(rig.tray->installMainMenu(window.winId()));
  auto* bar = rig.view->menuBar();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->parentWidget(), &window);
  EXPECT_EQ(layout->menuBar(), bar);
  const auto item = [&](const QString& title) -> QAction* {
    for (auto* menu : bar->findChildren<QMenu*>())
      for (auto* action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
  };
  for (const char* title : {"取り消す", "カット", "コピー", "すべてを選択", "しまう", "閉じる", "Tavrin Veru を隠す"})
    ASSERT_TRUE(item(title)) << title;
  EXPECT_EQ(item("閉じる")->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
  EXPECT_EQ(item("しまう")->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));

  QApplication::setActiveWindow(&window);
  field->setFocus();
  item("すべてを選択")->trigger();
  EXPECT_EQ(field->selectedText(), QStringLiteral("あいう"));
  item("カット")->trigger();
  EXPECT_EQ(field->text(), QString());
  item("取り消す")->trigger();
  EXPECT_EQ(field->text(), QStringLiteral("あいう"));

  for (const char* title :
       {"Tavrin Veru について", "設定…", "Tavrin Veru を終了", "手前に固定", "クリップボードを開く"})
    item(title)->trigger();
  EXPECT_EQ(chosen, (std::vector<std::string>{"orderFrontStandardAboutPanel", "openSettings", "terminate",
                                              "togglePinFromMenu", "openPanel"}));
  EXPECT_TRUE(window.isVisible());
  item("閉じる")->trigger();
  EXPECT_FALSE(window.isVisible());
  // A second install leaves the bar as it is.
  EXPECT_FALSE(rig.tray->installMainMenu(window.winId()));
}

// Escape closes the innermost thing open: a popup of the window (a menu of
// choices, a button's menu) first, the window at the next press.
TEST(QtTrayViewTest, EscapeClosesAPopupBeforeItsWindow) {
  offscreenApplication();
  QtTrayRig rig;
  QWidget window;
  window.setProperty(closesOnEscapeProperty, true);
  auto* layout = new QVBoxLayout(&window);
  auto* choices = new QComboBox;
  choices->addItems({"ダウンロード", "ほかのフォルダー…"});
  layout->addWidget(choices);
  auto* button = new QToolButton;
  button->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(button);
  menu->addAction("すべて");
  button->setMenu(menu);
  layout->addWidget(button);
  const std::pair<const char*, std::function<void()>> popups[] = {
      {"menu of choices", [&] { choices->showPopup(); }},
      {"button's menu", [&] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); }},
  };
  for (const auto& [what, open] : popups) {
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    open();
    ASSERT_TRUE(tavrin::test::spinUntil([] { return QApplication::activePopupWidget() != nullptr; })) << what;
    QWidget* popup = QApplication::activePopupWidget();
    QTest::keyClick(popup, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(popup->isVisible()) << what;
    EXPECT_TRUE(window.isVisible()) << what << ": closed with its popup";
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible()) << what;
  }
}

// The menu bar's window keys work in every framed window of ours, not only
// where the bar is: Ctrl+W closes the window in front, Escape an item or
// settings window (one that asks for it), Ctrl+Q quits. Ctrl+H hides every
// window, and the tray's menu brings them all back: its own line, or any
// command that puts a window in front.
TEST(QtTrayViewTest, EveryWindowTakesTheBarsKeysAndTheTrayBringsBackWhatHideHid) {
  offscreenApplication();
  QtTrayRig rig;
  std::vector<std::string> chosen;
  rig.quit = [&chosen] { chosen.emplace_back("terminate"); };
  rig.commands->handle(MenuCommand::openPanel, [&chosen] { chosen.emplace_back("openPanel"); });
  QWidget item;
  item.setProperty(closesOnEscapeProperty, true);
  QWidget plain;
  auto press = [](QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    QTest::keyClick(&window, key, modifiers);
    QCoreApplication::processEvents();
  };
  struct Case {
    const char* what;
    QWidget* window;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool staysOpen;
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {"Ctrl+W, item window", &item, Qt::Key_W, Qt::ControlModifier, false, {}},
      {"Ctrl+W, any window", &plain, Qt::Key_W, Qt::ControlModifier, false, {}},
      {"Escape, item window", &item, Qt::Key_Escape, Qt::NoModifier, false, {}},
      {"Escape, a window that did not ask", &plain, Qt::Key_Escape, Qt::NoModifier, true, {}},
      {"Ctrl+Q, item window", &item, Qt::Key_Q, Qt::ControlModifier, true, {"terminate"}},
  };
  for (const auto& c : cases) {
    chosen.clear();
    press(*c.window, c.key, c.modifiers);
    EXPECT_EQ(c.window->isVisible(), c.staysOpen) << c.what;
    EXPECT_EQ(chosen, c.chosen) << c.what;
  }

  // Hiding from an item window takes both off screen; the tray offers them
  // back, and its line brings them.
  chosen.clear();
  plain.show();
  press(item, Qt::Key_H, Qt::ControlModifier);
  EXPECT_FALSE(item.isVisible());
  EXPECT_FALSE(plain.isVisible());
  rig.openMenu();
  auto* back = rig.action("隠したウインドウを表示");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isVisible());
  back->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(item.isVisible());
  EXPECT_TRUE(plain.isVisible());
  rig.openMenu();
  EXPECT_FALSE(rig.action("隠したウインドウを表示")->isVisible());

  // Opening a window from the menu brings the hidden ones back too; a
  // window that went meanwhile is simply not there.
  auto* gone = new QWidget;
  gone->show();
  press(item, Qt::Key_H, Qt::ControlModifier);
  EXPECT_FALSE(gone->isVisible());
  delete gone;
  rig.openMenu();
  rig.action("クリップボードを開く…")->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(chosen, std::vector<std::string>{"openPanel"});
  EXPECT_TRUE(item.isVisible());
  EXPECT_TRUE(plain.isVisible());
}

TEST(QtTrayX11, TheIconEmbedsInATrayAndFollowsTheStatus) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(800, 600, &error);
  ASSERT_TRUE(xvfb) << error;
  auto trayer = tavrin::test::Trayer::start(xvfb->display(), &error);
  ASSERT_TRUE(trayer) << error;
  setenv("DISPLAY", xvfb->display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "qt_tray_view_test";
  char* argv[] = {name, nullptr};
  // Ended before the Xvfb it is connected to.
  auto app = std::make_unique<QApplication>(argc, argv);
  ASSERT_TRUE(tavrin::test::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
  {
    QtTrayRig rig;
    ASSERT_TRUE(tavrin::test::spinUntil([&] { return rig.icon->geometry().has_value(); }));
    const auto at = *rig.icon->geometry();
    EXPECT_EQ(at.width, 22);
    EXPECT_EQ(at.height, 22);
    // Embedded, the icon is a window of ours, which takes drops.
    EXPECT_TRUE(rig.icon->acceptDrops({}));
    EXPECT_EQ(rig.icon->icon().toolTip(), "Tavrin Veru: 待機中");
    rig.tray->status({ServerStatus::Connected{"100.64.0.9", std::nullopt}});
    EXPECT_EQ(rig.icon->icon().toolTip(), "Tavrin Veru: 接続中");
    EXPECT_EQ(rig.icon->icon().contextMenu(), &rig.view->menu());
    // A screen reader names the embedded icon as it is now.
    const auto described = [] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) return widget->accessibleName();
      return QString();
    };
    EXPECT_EQ(described(), QStringLiteral("Tavrin（Tavrin Veru: 接続中）"));

    // The menu opens with the model's entries.
    rig.view->menu().popup(QPoint(at.x, at.y + at.height));
    ASSERT_TRUE(tavrin::test::spinUntil([&] { return rig.view->menu().isVisible(); }));
    EXPECT_TRUE(rig.action("接続中  100.64.0.9"));
    rig.view->menu().hide();
  }
  app.reset();
}

}  // namespace qt_tray_view_test
}  // namespace qel::app
