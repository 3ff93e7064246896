// The clipboard window's Qt view, offscreen: its keys, drops, texts and
// rows over the model (with TAVRIN_SCREENSHOTS set, its pictures are
// written there).
#include "app/shelf_window/qt_shelf_panel_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "app/look/qt_controls.h"
#include "app/look/qt_lined_text.h"
#include "app/look/qt_look.h"
#include "app/look/text_lines.h"
#include "app/shelf_window/qt_shelf_rows.h"
#include "app/shelf_window/qt_shelf_widgets.h"
#include "core/manual_queue.h"
#include "platform/qt/qt_dragged_items.h"
#include "tests/app/look/whole_lines.h"
#include "tests/app/shelf_window/shelf_panel_test_kit.h"
#include "tests/support/door_stand_ins.h"
#include "tests/support/qt_application.h"
#include "tests/support/qt_loop.h"
#include "tests/support/temp_home.h"

namespace qel::app {
namespace qt_shelf_panel_view_test {

namespace fs = std::filesystem;
using Kind = tavrin::ShelfItem::Kind;
using Side = ShelfPanelModel::Side;

struct ShelfStandIn : tavrin::test::ShelfAccessBase {
  std::vector<tavrin::ShelfItem> list;
  // A secret's text and a picture's thumbnail, by id.
  std::map<std::string, std::string> secrets;
  std::map<std::string, tavrin::Bytes> thumbs;
  std::vector<tavrin::ShelfItem> rows() override { return list; }
  std::optional<std::string> text(const std::string& id) override {
    if (const auto secret = secrets.find(id); secret != secrets.end()) return secret->second;
    for (const auto& item : list)
      if (item.id == id) return item.preview;
    return std::nullopt;
  }
  std::optional<tavrin::Bytes> thumbnail(const std::string& id) override {
    const auto found = thumbs.find(id);
    return found == thumbs.end() ? std::nullopt : std::optional(found->second);
  }
  bool copyText(const std::string&, bool, bool, bool) override { return true; }
};

tavrin::ShelfItem textItem(std::string id, std::string preview, double at) {
  tavrin::ShelfItem item;
  item.id = std::move(id);
  item.kind = Kind::text;
  item.preview = std::move(preview);
  item.bytes = static_cast<int64_t>(item.preview.size());
  item.from = "Ann's Pixel";
  item.fromKind = "phone";
  item.at = at;
  item.print = item.id;
  return item;
}

// The model over stand-ins, and the view over it, recording what the view
// asks of its actions and the model's callbacks.
struct PanelRig {
  testing::PanelKit kit;
  std::shared_ptr<ShelfStandIn> shelf = std::make_shared<ShelfStandIn>();
  std::shared_ptr<ShelfPanelModel> model;
  int adds = 0;
  int goBacks = 0;
  std::vector<std::vector<fs::path>> added;
  std::vector<std::string> removed;
  std::unique_ptr<QtShelfPanelView> view;

  explicit PanelRig(std::vector<tavrin::ShelfItem> items = {}, std::vector<api::PeerShelf> remotes = {}) {
    shelf->list = std::move(items);
    kit.peers->remotes = std::move(remotes);
    kit.shell.goBack = [this] { ++goBacks; };
    model = kit.make(shelf);
    ShelfPanelActions actions;
    actions.addFromClipboard = [this] { ++adds; };
    actions.addFiles = [this](std::vector<fs::path> files) { added.push_back(std::move(files)); };
    actions.remove = [this](const std::string& id) { removed.push_back(id); };
    actions.remaining = [](const tavrin::ShelfItem&) { return std::string("4:59"); };
    actions.saveFolderName = [] { return std::string("ダウンロード"); };
    view = std::make_unique<QtShelfPanelView>(model, std::move(actions));
    view->resize(QtShelfPanelView::idealSize);
  }
  // Sends a key to the view; whether the view took it.
  bool key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false) {
    const QString text = key == Qt::Key_V ? "v" : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text, repeat);
    press.setAccepted(false);
    QApplication::sendEvent(view.get(), &press);
    return press.isAccepted();
  }
  void drop(QMimeData& data) { view->takeDrop(data); }
};

void screenshot(QWidget& view, Appearance appearance, const std::string& name) {
  const char* folder = std::getenv("TAVRIN_SCREENSHOTS");
  if (!folder) return;
  const std::string file =
      std::string(folder) + "/" + name + (appearance == Appearance::dark ? "-dark.png" : "-light.png");
  EXPECT_TRUE(renderToPng(view, QtShelfPanelView::idealSize, appearance, QString::fromStdString(file))) << file;
}

TEST(QtShelfPanelViewTest, KeysOfTheWindow) {
  tavrin::test::widgetApplication();
  PanelRig rig;
  // With an empty list the arrows and Return are still the window's.
  EXPECT_TRUE(rig.key(Qt::Key_Up));
  EXPECT_TRUE(rig.key(Qt::Key_Down));
  EXPECT_TRUE(rig.key(Qt::Key_Return));
  // Escape only leaves paste mode, and does nothing else.
  EXPECT_FALSE(rig.key(Qt::Key_Escape));
  EXPECT_EQ(rig.goBacks, 0);
  rig.model->opened(true);
  EXPECT_TRUE(rig.key(Qt::Key_Escape));
  EXPECT_EQ(rig.goBacks, 1);
  EXPECT_EQ(rig.adds, 0);
  EXPECT_TRUE(rig.added.empty());
  // Ctrl+V adds once a press, and again while held; a plain "v" passes.
  EXPECT_FALSE(rig.key(Qt::Key_V));
  EXPECT_EQ(rig.adds, 0);
  EXPECT_TRUE(rig.key(Qt::Key_V, Qt::ControlModifier));
  EXPECT_EQ(rig.adds, 1);
  EXPECT_TRUE(rig.key(Qt::Key_V, Qt::ControlModifier, true));
  EXPECT_EQ(rig.adds, 2);
  // The files side has no add button, but the key still adds.
  rig.model->setSide(Side::files);
  EXPECT_TRUE(rig.view->addButton().isHidden());
  EXPECT_TRUE(rig.key(Qt::Key_V, Qt::ControlModifier));
  EXPECT_EQ(rig.adds, 3);
}

TEST(QtShelfPanelViewTest, OnePressAddsOnceThoughAShortcutKnowsTheKeyToo) {
  tavrin::test::widgetApplication();
  PanelRig rig;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(rig.view.release());
  auto* view = static_cast<QtShelfPanelView*>(layout->itemAt(0)->widget());
  int shortcuts = 0;
  QShortcut paste(QKeySequence(Qt::CTRL | Qt::Key_V), &window);
  QObject::connect(&paste, &QShortcut::activated, [&] { ++shortcuts; });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Shown, the view holds the focus.
  ASSERT_TRUE(tavrin::test::spinUntil([&] { return view->hasFocus(); }));
  QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(rig.adds, 1);
  EXPECT_EQ(shortcuts, 0);
  // The focus comes back at each opening of the window.
  window.setFocus();
  ASSERT_FALSE(view->hasFocus());
  rig.model->opened(false);
  EXPECT_TRUE(view->hasFocus());
}

TEST(QtShelfPanelViewTest, EmptyTextsDropGuideAndDrops) {
  tavrin::test::widgetApplication();
  PanelRig rig;
  EXPECT_FALSE(rig.view->showsList());
  EXPECT_EQ(rig.view->emptyText().toStdString(),
            "クリップボードは空です。\nこのパソコンでコピーするか、ファイルをここにドロップすると並びます。");
  EXPECT_EQ(rig.view->addButton().toolTip().toStdString(), "いまのクリップボードの中身を一覧に追加（Ctrl+V）");
  EXPECT_EQ(rig.view->addButton().accessibleName().toStdString(), "クリップボードの中身を追加");
  EXPECT_EQ(rig.view->addButton().text().toStdString(), "追加");
  EXPECT_EQ(rig.view->filterButton().toolTip().toStdString(), "どこから来たもの");
  EXPECT_EQ(rig.view->sideButton(Side::files).text().toStdString(), "ファイル");
  EXPECT_EQ(rig.view->menuButton().accessibleName().toStdString(), "メニュー");
  // Nothing of this host to clear.
  EXPECT_FALSE(rig.view->clearButton().isEnabled());
  // The chosen side stands out from the other in light and dark alike.
  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    rig.view->setPalette(paletteOf(appearance));
    const QImage chosen = rig.view->sideButton(Side::clipboard).grab().toImage();
    const QImage other = rig.view->sideButton(Side::files).grab().toImage();
    const QColor a = chosen.pixelColor(6, chosen.height() / 2), b = other.pixelColor(6, other.height() / 2);
    EXPECT_GT(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 120)
        << (appearance == Appearance::dark ? "dark" : "light");
  }
  rig.view->setPalette(QPalette());
  for (const auto appearance : {Appearance::light, Appearance::dark}) screenshot(*rig.view, appearance, "shelf-empty");
  rig.view->sideButton(Side::files).click();
  EXPECT_EQ(rig.model->side(), Side::files);
  EXPECT_EQ(rig.view->emptyText().toStdString(),
            "届いたファイルはまだありません。\nファイルをここにドロップすると、iPhone などから取れます。");
  for (const auto appearance : {Appearance::light, Appearance::dark})
    screenshot(*rig.view, appearance, "shelf-empty-files");

  // A drag on its way to the tray shows the guide over the window too.
  EXPECT_FALSE(rig.view->showsDropGuide());
  rig.model->setDragArriving(true);
  EXPECT_TRUE(rig.view->showsDropGuide());
  // Opaque everywhere: what lies under it never shows through.
  // The guide is a plain widget class (no meta-object of its own), so it is
  // told from the other children by its C++ type.
  DropGuide* guide = nullptr;
  for (auto* child : rig.view->findChildren<QWidget*>())
    if (auto* found = dynamic_cast<DropGuide*>(child)) guide = found;
  ASSERT_TRUE(guide);
  QImage drawnGuide(guide->size(), QImage::Format_ARGB32);
  drawnGuide.fill(Qt::transparent);
  guide->render(&drawnGuide);
  int seeThrough = 0;
  for (int y = 0; y < drawnGuide.height(); ++y)
    for (int x = 0; x < drawnGuide.width(); ++x) seeThrough += qAlpha(drawnGuide.pixel(x, y)) < 255;
  EXPECT_EQ(seeThrough, 0);
  for (const auto appearance : {Appearance::light, Appearance::dark})
    screenshot(*rig.view, appearance, "shelf-drop-guide");
  rig.model->setDragArriving(false);
  EXPECT_FALSE(rig.view->showsDropGuide());

  // Nothing usable (a file that cannot be read): still one call, with
  // nothing.
  QMimeData unreadable;
  unreadable.setUrls({QUrl::fromLocalFile("/nonexistent/tavrin/a.txt")});
  rig.drop(unreadable);
  ASSERT_EQ(rig.added.size(), 1u);
  EXPECT_TRUE(rig.added[0].empty());
  // Files and folders in the drop's order; empty files are left out here
  // (no promised file yet), for adding to say nothing came.
  tavrin::test::TempHome home;
  const fs::path full = home.root() / "a <b>.txt", empty = home.root() / "empty", folder = home.root() / "dir";
  std::ofstream(full) << "x";
  std::ofstream(empty).flush();
  fs::create_directory(folder);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string())),
                 QUrl::fromLocalFile(QString::fromStdString(empty.string())),
                 QUrl::fromLocalFile(QString::fromStdString(full.string()))});
  rig.drop(files);
  ASSERT_EQ(rig.added.size(), 2u);
  EXPECT_EQ(rig.added[1], (std::vector<fs::path>{folder, full}));
}

TEST(QtShelfPanelViewTest, ARowShowsOutsideTextsAsWrittenAndItsMenuActs) {
  tavrin::test::widgetApplication();
  std::vector<RowMenuEntry::Action> chosen;
  ItemRowWidget::Handlers handlers;
  handlers.chosen = [&](RowMenuEntry::Action action) { chosen.push_back(action); };
  RowState state;
  const ShelfRow row{textItem("t", "<b>x</b>", 0), std::nullopt, true};
  handlers.menu = [&] { return ShelfRowPresenter::menu(row, state); };
  ItemRowWidget widget(handlers);
  state.title = "<b>x</b>";
  widget.show(ShelfRowPresenter::itemRow(row, state), {});
  EXPECT_EQ(widget.title().text().toStdString(), "<b>x</b>");
  // The tooltip is markup that shows the characters themselves.
  EXPECT_EQ(widget.toolTip().toStdString(), "<qt>&lt;b&gt;x&lt;/b&gt;</qt>");
  std::unique_ptr<QMenu> menu(widget.makeMenu(nullptr));
  QStringList titles;
  for (auto* action : menu->actions())
    if (!action->isSeparator()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"コピー", "詳しく見る", "固定", "消す"}));
  menu->actions().last()->trigger();
  EXPECT_EQ(chosen, (std::vector<RowMenuEntry::Action>{RowMenuEntry::Action::remove}));
}

// A PNG of 48 × 32: sky over a field.
QImage landscape() {
  QImage image(48, 32, QImage::Format_RGB32);
  image.fill(QColor(90, 150, 220));
  for (int y = 20; y < 32; ++y)
    for (int x = 0; x < 48; ++x) image.setPixelColor(x, y, QColor(70, 140, 60));
  return image;
}

TEST(QtShelfPanelViewTest, EveryKindOfRowDrawsWhatItsLookSays) {
  tavrin::test::widgetApplication();
  QWidget list;
  auto* layout = new QVBoxLayout(&list);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(2);
  const auto add = [&](const ShelfRow& row, RowState state, RowPictures pictures = {}) -> QWidget* {
    state.title = state.title.empty() ? row.item.preview : state.title;
    state.note = row.item.from + " · 3 分前";
    state.age = "3 分前";
    state.remaining = "4:59";
    state.saveFolderName = "Downloads";
    if (row.item.connection) {
      auto* widget = new ConnectionRowWidget({});
      widget->show(ShelfRowPresenter::connectionRow(row, state));
      layout->addWidget(widget);
      return widget;
    }
    auto* widget = new ItemRowWidget({});
    widget->show(ShelfRowPresenter::itemRow(row, state), pictures);
    layout->addWidget(widget);
    return widget;
  };
  auto link = textItem("c", "", 0);
  link.secret = true;
  link.connection = "corvane://join";
  auto secret = textItem("s", "", 0);
  secret.secret = true;
  auto picture = textItem("i", "", 0);
  picture.kind = Kind::image;
  auto file = textItem("f", "report <draft>.pdf", 0);
  file.kind = Kind::file;
  auto saved = file;
  saved.id = "g";
  saved.saved = true;
  saved.pinned = true;
  const auto with = [](std::string title, std::function<void(RowState&)> change = {}) {
    RowState state;
    state.title = std::move(title);
    if (change) change(state);
    return state;
  };
  add({link, std::nullopt, true}, with("接続リンク"));
  add({secret, std::nullopt, true}, with("パスワード"));
  add({secret, "P", true}, with("パスワード", [](RowState& s) { s.revealedText = "hunter2"; }));
  add({picture, std::nullopt, true}, with("画像 48×32", [](RowState& s) { s.hasThumb = true; }), {landscape(), {}});
  auto* fileRow = static_cast<ItemRowWidget*>(add({file, std::nullopt, true}, {}));
  add({saved, std::nullopt, true}, {});
  auto* away = static_cast<ItemRowWidget*>(add({saved, "P", false}, {}));
  add({textItem("t", "コピーした文", 0), std::nullopt, true}, with("", [](RowState& s) { s.copied = "t"; }));
  add({textItem("l", "いま追加した文", 0), std::nullopt, true}, with("", [](RowState& s) { s.lit = {"l"}; }));
  layout->addStretch();
  EXPECT_EQ(fileRow->look().save->label, "保存");
  EXPECT_EQ(away->look().opacity, ShelfRowPresenter::notLiveOpacity);
  // The away row's texts fade, and stay readable (the contrast table).
  EXPECT_DOUBLE_EQ(fadeOf(away->title()), ShelfRowPresenter::notLiveOpacity);
  EXPECT_DOUBLE_EQ(fadeOf(fileRow->title()), 1.0);
  for (const auto appearance : {Appearance::light, Appearance::dark}) screenshot(list, appearance, "shelf-rows");
}

QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(QtShelfPanelViewTest, TheWindowWithEveryKindOfRow) {
  tavrin::test::widgetApplication();
  const double now = 1'800'000'000.0;
  auto link = textItem("link", "", now - 10);
  link.secret = true;
  link.connection = "Studio";
  link.expires = now + 299;
  auto hidden = textItem("hidden", "", now - 20);
  hidden.secret = true;
  auto shown = hidden;
  shown.id = "shown";
  shown.at = now - 30;
  auto picture = textItem("picture", "", now - 40);
  picture.kind = Kind::image;
  picture.width = 48;
  picture.height = 32;
  auto copied = textItem("copied", "コピーした文", now - 50);
  auto lit = textItem("lit", "いま追加した文", now - 60);
  auto plain = textItem("plain", "<b>x</b> & more", now - 70);
  auto file = textItem("file", "report <draft>.pdf", now - 80);
  file.kind = Kind::file;
  file.name = file.preview;
  auto saved = file;
  saved.id = "saved";
  saved.preview = *(saved.name = "saved.pdf");
  saved.saved = true;
  saved.pinned = true;
  auto away = textItem("away", "遠くの文", now - 90);
  away.from = "Studio";
  api::PeerShelf studio{"PEER", "Studio", false, {away}};
  PanelRig rig({link, hidden, shown, picture, copied, lit, plain, file, saved}, {studio});
  // Each state reached as the window reaches it: a secret shown, a
  // thumbnail read, a row copied, a row just added.
  rig.shelf->secrets["shown"] = "hunter2";
  rig.model->toggleReveal({shown, std::nullopt, true});
  const QByteArray thumb = png(landscape());
  const tavrin::Bytes thumbBytes(thumb.begin(), thumb.end());
  rig.shelf->thumbs["picture"] = thumbBytes;
  rig.kit.codec->script(thumbBytes, {tavrin::PictureHeader{}, {}, {}});
  rig.model->wantThumb({picture, std::nullopt, true});
  rig.kit.settle();
  rig.model->copy({copied, std::nullopt, true});
  rig.model->light({"lit"});
  rig.model->setSide(Side::clipboard);
  rig.model->select(std::nullopt);
  rig.model->setStatus("追加しました");
  ASSERT_EQ(rig.model->revealed().size(), 1u);
  ASSERT_EQ(rig.model->thumbs().size(), 1u);
  ASSERT_EQ(rig.model->copied(), "copied");
  ASSERT_EQ(rig.model->lit(), std::set<std::string>{"lit"});
  ASSERT_NE(rig.view->connectionRow("link"), nullptr);
  ASSERT_NE(rig.view->itemRow("PEER/away"), nullptr);
  EXPECT_EQ(rig.view->itemRow("plain")->title().text().toStdString(), "<b>x</b> & more");
  EXPECT_TRUE(rig.view->clearButton().isEnabled());
  for (const auto appearance : {Appearance::light, Appearance::dark})
    screenshot(*rig.view, appearance, "shelf-clipboard");
  rig.view->sideButton(Side::files).click();
  ASSERT_NE(rig.view->itemRow("saved"), nullptr);
  EXPECT_EQ(rig.view->itemRow("saved")->look().save->label, "保存済み");
  for (const auto appearance : {Appearance::light, Appearance::dark}) screenshot(*rig.view, appearance, "shelf-files");
}

// The texts the window lays out by hand, at the window's real sizes with
// long names and large counts: the fixed words whole, no line starting with
// a particle, each line inside the margins it keeps.
TEST(QtShelfPanelViewTest, TextsKeepTheirMeaningWholeAtTheWindowsWidth) {
  tavrin::test::widgetApplication();
  PanelRig rig;
  const auto fits = [](const LinedText& text) {
    const QFontMetricsF metrics(text.font());
    for (const auto& line : text.lines())
      if (metrics.horizontalAdvance(line.trimmed()) > text.width() - 2 * text.margin() + 0.5) return false;
    return true;
  };
  for (const QSize size : {QtShelfPanelView::minimumSize, QtShelfPanelView::idealSize}) {
    renderWidget(*rig.view, size, Appearance::light);
    // The empty texts of both sides, away from the window's edges.
    const std::pair<Side, QStringList> sides[] = {
        {Side::clipboard, {"クリップボードは", "ドロップすると", "並びます。"}},
        {Side::files, {"ドロップすると、", "などから", "取れます。", "iPhone"}},
    };
    for (const auto& [side, whole] : sides) {
      rig.model->setSide(side);
      auto& empty = rig.view->emptyLines();
      EXPECT_GE(empty.margin(), TextLines::margin);
      EXPECT_TRUE(fits(empty)) << empty.lines().join(" / ").toStdString();
      EXPECT_EQ(empty.lines().join(""), empty.text().remove('\n'));
      EXPECT_EQ(testing::brokenBadly(empty.lines(), whole), "") << size.width();
    }
    // The drop guide's lines, inside its dashed frame.
    rig.model->setDragArriving(true);
    renderWidget(*rig.view, size, Appearance::light);
    int guideTexts = 0;
    for (auto* widget : rig.view->findChildren<QWidget*>()) {
      auto* child = dynamic_cast<LinedText*>(widget);
      if (!child || !child->text().contains("ファイルは「ファイル」に並び")) continue;
      ++guideTexts;
      EXPECT_GE(child->margin(), 6 + TextLines::margin);
      EXPECT_TRUE(fits(*child));
      EXPECT_EQ(testing::brokenBadly(child->lines(), {"「ファイル」に", "7 日の", "などから", "取れます"}), "");
    }
    EXPECT_EQ(guideTexts, 1);
    rig.model->setDragArriving(false);

    // The save status in the footer: the words whole, the name cut in its
    // middle on a line of its own, its start and extension kept.
    const QString folder = "ダウンロード（共有フォルダー）";
    const std::string name = "2026年12月 見積もり 最終版（確定・押印済み）の控えと添付資料一式.pdf";
    rig.model->setStatus(folder.toStdString() + "に保存しました：" + name, name);
    renderWidget(*rig.view, size, Appearance::light);
    auto& status = rig.view->statusLine();
    EXPECT_LT(status.width(), 230) << "the footer's real room, beside its buttons";
    const QStringList lines = status.lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(fits(status)) << lines.join(" / ").toStdString();
    EXPECT_EQ(lines.mid(0, lines.size() - 1).join(""), folder + "に保存しました：") << lines.join(" / ").toStdString();
    EXPECT_TRUE(lines.back().startsWith("2026年") && lines.back().endsWith("一式.pdf") &&
                lines.back().contains(QChar(0x2026)))
        << lines.join(" / ").toStdString();
    EXPECT_EQ(testing::brokenBadly(lines, {"保存しました："}), "");
    // All of it shows: the footer grew for the second line.
    EXPECT_GE(status.height(), status.heightForWidth(status.width()));
    if (size == QtShelfPanelView::idealSize)
      for (const auto appearance : {Appearance::light, Appearance::dark})
        screenshot(*rig.view, appearance, "shelf-save-status");
    // A short status stays on one line.
    rig.model->setStatus("追加しました");
    renderWidget(*rig.view, size, Appearance::light);
    EXPECT_EQ(rig.view->statusLine().lines(), QStringList{"追加しました"});
  }
}

// The view over the model's rows.
TEST(QtShelfPanelViewTest, RowsOfTheModelClickScrollAndRemove) {
  tavrin::test::widgetApplication();
  std::vector<tavrin::ShelfItem> items;
  for (int i = 0; i < 30; ++i)
    items.push_back(textItem("t" + std::to_string(i), "row " + std::to_string(i), 1.8e9 - 60 * i));
  items[0].preview = "<b>x</b>";
  PanelRig rig(items);
  ASSERT_EQ(rig.model->shown().size(), items.size());
  rig.view->show();
  ASSERT_TRUE(rig.view->showsList());
  auto* first = rig.view->itemRow("t0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->title().text().toStdString(), "<b>x</b>");
  // Selecting a row far down scrolls to it; clearing the selection stays.
  auto* bar = rig.view->list().verticalScrollBar();
  const int top = bar->value();
  const auto last = rig.model->shown().back().id();
  rig.model->select(last);
  ASSERT_TRUE(tavrin::test::spinUntil([&] { return !rig.view->scrolling(); }));
  EXPECT_GT(bar->value(), top);
  const int scrolled = bar->value();
  rig.model->select(std::nullopt);
  EXPECT_FALSE(rig.view->scrolling());
  EXPECT_EQ(bar->value(), scrolled);
  // "消す" removes the row's item.
  std::unique_ptr<QMenu> menu(rig.view->itemRow(last)->makeMenu(nullptr));
  menu->actions().last()->trigger();
  EXPECT_EQ(rig.removed, (std::vector<std::string>{rig.model->shown().back().item.id}));
  // A click copies.
  QTest::mouseClick(first, Qt::LeftButton);
  rig.kit.settle();
  EXPECT_EQ(rig.model->copied(), std::optional<std::string>("t0"));
}

// Only the row under the pointer is lit, also when the last one never
// heard the pointer leave (the rows moved under it, a menu took it).
TEST(QtShelfPanelViewTest, OneRowIsLitThoughTheLastNeverHeardThePointerLeave) {
  tavrin::test::widgetApplication();
  PanelRig rig({textItem("a", "first", 1.8e9 - 30), textItem("b", "second", 1.8e9 - 60)});
  rig.view->show();
  auto* a = rig.view->itemRow("a");
  auto* b = rig.view->itemRow("b");
  ASSERT_TRUE(a && b);
  auto enter = [](QWidget* row) {
    QEnterEvent event(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(row, &event);
  };
  enter(a);
  EXPECT_TRUE(a->fill().has_value());
  enter(b);
  EXPECT_TRUE(b->fill().has_value());
  EXPECT_FALSE(a->fill().has_value()) << "the row the pointer left stays lit";
}

// A window left open without a reload tells its rows' ages from the time
// of each drawing: at the next change of the model and when shown again.
TEST(QtShelfPanelViewTest, RowAgesMoveWithTheTimeNotTheLastReload) {
  tavrin::test::widgetApplication();
  PanelRig rig({textItem("t", "words", 1.8e9 - 30)});
  rig.view->show();
  auto second = [&] { return rig.view->itemRow("t")->look().secondLine; };
  EXPECT_EQ(second(), "Ann's Pixel · たった今");
  rig.kit.timeline->advance(5 * 60);
  rig.model->select("t");
  EXPECT_EQ(second(), "Ann's Pixel · 5 分前");
  rig.view->hide();
  rig.kit.timeline->advance(2 * 3600);
  rig.view->show();
  EXPECT_EQ(second(), "Ann's Pixel · 2 時間前");
}

// What a drag offers that the window and the tray icon take: files first,
// else a picture's bytes whatever else comes with it; a web address alone,
// or text, is nothing.
TEST(QtShelfPanelViewTest, DragsTakeFilesElseAPicture) {
  tavrin::test::widgetApplication();
  tavrin::test::TempHome home;
  const fs::path file = home.root() / "a.txt";
  std::ofstream(file) << "x";
  const QUrl fileUrl = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  const QUrl web("https://example.org/cat.png");
  const QByteArray png("\x89PNG fake"), jpeg("\xFF\xD8 fake");
  using Item = platform::DraggedItem;
  auto bytesItem = [](const char* type, const QByteArray& bytes) {
    Item item;
    item.type = type;
    item.data.assign(bytes.begin(), bytes.end());
    return item;
  };
  Item fileItem;
  fileItem.file = file;
  struct Case {
    const char* name;
    std::function<void(QMimeData&)> fill;
    std::vector<Item> items;
  };
  const std::vector<Case> cases{
      {"web address and PNG",
       [&](QMimeData& d) {
         d.setUrls({web});
         d.setData("image/png", png);
       },
       {bytesItem("image/png", png)}},
      {"JPEG beside HTML",
       [&](QMimeData& d) {
         d.setHtml("<img>");
         d.setData("image/jpeg", jpeg);
       },
       {bytesItem("image/jpeg", jpeg)}},
      {"file and picture",
       [&](QMimeData& d) {
         d.setUrls({web, fileUrl});
         d.setData("image/png", png);
       },
       {fileItem}},
      {"web address alone", [&](QMimeData& d) { d.setUrls({web}); }, {}},
      {"text", [&](QMimeData& d) { d.setText("words"); }, {}},
      {"empty picture",
       [&](QMimeData& d) {
         d.setUrls({web});
         d.setData("image/png", {});
       },
       {}},
  };
  for (const auto& c : cases) {
    QMimeData data;
    c.fill(data);
    EXPECT_EQ(platform::qt::carriesFilesOrPicture(&data), !c.items.empty()) << c.name;
    EXPECT_EQ(platform::qt::draggedItems(data), c.items) << c.name;
  }
  // Dropped on the window anyway, a drag it does not take adds nothing.
  PanelRig rig;
  QMimeData webOnly;
  webOnly.setUrls({web});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &webOnly, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(rig.view.get(), &drop);
  EXPECT_TRUE(rig.added.empty());
  EXPECT_EQ(rig.kit.beeps, 0);
}

}  // namespace qt_shelf_panel_view_test
}  // namespace qel::app
