// How rows, their menus, the empty list and the footer look, decided
// without a window.
#include "app/shelf_window/shelf_row_presenter.h"

#include <gtest/gtest.h>

#include "app/shelf_window/shelf_panel_presenter.h"
#include "core/text.h"

namespace qel::app {
namespace shelf_row_presenter_test {

using Kind = tavrin::ShelfItem::Kind;
using Action = RowMenuEntry::Action;

tavrin::ShelfItem item(std::string id, Kind kind, std::string preview = "hello") {
  tavrin::ShelfItem made;
  made.id = std::move(id);
  made.kind = kind;
  made.preview = std::move(preview);
  made.from = "Ann's Pixel";
  made.fromKind = "phone";
  return made;
}

ShelfRow own(tavrin::ShelfItem made) { return {std::move(made), std::nullopt, true}; }
ShelfRow other(tavrin::ShelfItem made, bool live = true) { return {std::move(made), "PEER", live}; }

tavrin::ShelfItem secret(std::string id) {
  auto made = item(std::move(id), Kind::text, "");
  made.secret = true;
  return made;
}

tavrin::ShelfItem connection(std::string id) {
  auto made = secret(std::move(id));
  made.connection = "corvane://join?x";
  return made;
}

TEST(ShelfRowPresenterTest, TheFillIsTheFirstThatApplies) {
  const RowFill green{ColourRole::green, 0.15}, glow{ColourRole::yamabuki, 0.22}, chosen{ColourRole::accent, 0.18},
      hover{ColourRole::primary, 0.08};
  const auto mine = own(item("a", Kind::text));
  const auto theirs = other(item("a", Kind::text));
  const auto away = other(item("a", Kind::text), false);
  struct Case {
    const char* what;
    ShelfRow row;
    RowState state;
    std::optional<RowFill> fill;
  };
  const auto state = [](auto change) {
    RowState made;
    change(made);
    return made;
  };
  const Case cases[] = {
      {"copied and lit: green", mine, state([](RowState& s) { s.copied = "a", s.lit = {"a"}; }), green},
      {"lit", mine, state([](RowState& s) { s.lit = {"a"}, s.selected = "a", s.pasteMode = true; }), glow},
      {"another host's row is never lit", theirs, state([](RowState& s) { s.lit = {"a"}; }), std::nullopt},
      {"another host's row copied", theirs, state([](RowState& s) { s.copied = "PEER/a"; }), green},
      {"selected while pasting", mine, state([](RowState& s) { s.selected = "a", s.pasteMode = true; }), chosen},
      {"selected, not pasting", mine, state([](RowState& s) { s.selected = "a"; }), std::nullopt},
      {"selected by another row's id", theirs, state([](RowState& s) { s.selected = "a", s.pasteMode = true; }),
       std::nullopt},
      {"hovered", theirs, state([](RowState& s) { s.hovered = "PEER/a"; }), hover},
      {"hovered but not live", away, state([](RowState& s) { s.hovered = "PEER/a"; }), std::nullopt},
      {"nothing", mine, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ShelfRowPresenter::itemFill(c.row, c.state), c.fill) << c.what;
}

TEST(ShelfRowPresenterTest, AConnectionRowKeepsItsTintAndCountsDown) {
  RowState state;
  state.title = "接続リンク";
  state.remaining = "4:59";
  auto look = ShelfRowPresenter::connectionRow(own(connection("c")), state);
  EXPECT_EQ(look.fill, (RowFill{ColourRole::accent, 0.12}));
  EXPECT_EQ(look.secondLine, "中身は表示しません・あと 4:59 で消えます");
  EXPECT_EQ(look.button, (RowButton{"リンクをコピー", "", "", "", true}));
  EXPECT_EQ(look.thumb, (ThumbChoice{ThumbChoice::Kind::symbol, "link", ColourRole::accent}));
  EXPECT_EQ(look.help, "接続リンク");
  EXPECT_EQ(look.opacity, 1.0);
  state.selected = "c";
  EXPECT_EQ(ShelfRowPresenter::connectionRow(own(connection("c")), state).fill.opacity, 0.12);
  state.pasteMode = true;
  state.appOpensLinks = true;
  look = ShelfRowPresenter::connectionRow(own(connection("c")), state);
  EXPECT_EQ(look.fill.opacity, 0.24);
  EXPECT_EQ(look.button.label, "Tavrin で追加");
  // Another host's link while that host is away.
  look = ShelfRowPresenter::connectionRow(other(connection("c"), false), state);
  EXPECT_EQ(look.secondLine, "Ann's Pixel · つながっていません");
  EXPECT_FALSE(look.button.enabled);
  EXPECT_EQ(look.opacity, 0.45);
}

TEST(ShelfRowPresenterTest, TheThumbnailBoxShowsWhatTheItemIs) {
  RowState loaded;
  loaded.hasThumb = true;
  struct Case {
    tavrin::ShelfItem item;
    RowState state;
    ThumbChoice choice;
  };
  const Case cases[] = {
      {item("f", Kind::file), loaded, {ThumbChoice::Kind::fileIcon, "", ColourRole::secondary}},
      {item("i", Kind::image), loaded, {ThumbChoice::Kind::thumbnail, "", ColourRole::secondary}},
      {item("i", Kind::image), {}, {ThumbChoice::Kind::symbol, "photo", ColourRole::secondary}},
      {connection("c"), {}, {ThumbChoice::Kind::symbol, "link", ColourRole::accent}},
      {item("t", Kind::text), loaded, {ThumbChoice::Kind::symbol, "text.alignleft", ColourRole::secondary}},
      {secret("s"), {}, {ThumbChoice::Kind::symbol, "key", ColourRole::secondary}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShelfRowPresenter::thumb(own(c.item), c.state), c.choice) << c.item.id;
}

TEST(ShelfRowPresenterTest, SecondLinesTitlesAndHelp) {
  RowState state;
  state.title = "title";
  state.note = "Ann's Pixel · 3 分前";
  state.age = "3 分前";
  // A text's help is its first 200 characters, counted as a reader does.
  std::string long_;
  for (int i = 0; i < 300; ++i) long_ += i % 2 ? "é" : "👍🏽";
  auto look = ShelfRowPresenter::itemRow(own(item("t", Kind::text, long_)), state);
  EXPECT_EQ(tavrin::text::graphemeCount(look.help), 200u);
  EXPECT_EQ(look.help, tavrin::text::graphemePrefix(long_, 200));
  EXPECT_EQ(look.secondLine, "Ann's Pixel · 3 分前");
  EXPECT_FALSE(look.reveal);
  EXPECT_EQ(look.accessibleHint, "クリックでこのパソコンにコピー");

  // A secret shows its title until revealed, and its text only while its
  // host is reachable.
  look = ShelfRowPresenter::itemRow(other(secret("s")), state);
  EXPECT_EQ(look.help, "title");
  EXPECT_EQ(look.secondLine, state.note);
  EXPECT_EQ(look.reveal, (RowButton{"", "eye", "表示", "パスワードを表示", true}));
  EXPECT_TRUE(look.containsChildren);
  state.revealedText = "hunter2";
  look = ShelfRowPresenter::itemRow(other(secret("s")), state);
  EXPECT_TRUE(look.secondLineRevealed);
  EXPECT_EQ(look.secondLine, "hunter2");
  EXPECT_EQ(look.secondLineTail, " · Ann's Pixel · 3 分前");
  EXPECT_EQ(look.reveal, (RowButton{"", "eye.slash", "隠す", "パスワードを隠す", true}));
  EXPECT_EQ(look.help, "title");
  look = ShelfRowPresenter::itemRow(other(secret("s"), false), state);
  EXPECT_FALSE(look.secondLineRevealed);
  EXPECT_EQ(look.secondLine, "Ann's Pixel · つながっていません");
  EXPECT_FALSE(look.reveal->enabled);
  EXPECT_EQ(look.opacity, 0.45);
  EXPECT_EQ(look.accessibleHint, "つながっていません");

  state.copied = "PEER/s";
  look = ShelfRowPresenter::itemRow(other(secret("s")), state);
  EXPECT_TRUE(look.titleCopied);
  EXPECT_EQ(look.title, "コピーしました");
}

TEST(ShelfRowPresenterTest, ASendersNameShowsOnOneLineInItsOwnOrder) {
  // A name as another device gave it: a right-to-left override and a line
  // break would turn the rest of the row around or break it in two.
  auto made = secret("s");
  made.from = "Ann\u202E's\nPixel";
  RowState state;
  state.title = "title";
  state.age = "3 分前";
  state.revealedText = "hunter2";
  EXPECT_EQ(ShelfRowPresenter::itemRow(other(made), state).secondLineTail, " · Ann's Pixel · 3 分前");
  EXPECT_EQ(ShelfRowPresenter::itemRow(other(made, false), state).secondLine, "Ann's Pixel · つながっていません");
}

TEST(ShelfRowPresenterTest, SaveButtonsMarksAndPins) {
  RowState state;
  state.saveFolderName = "Downloads";
  auto file = item("f", Kind::file, "a.pdf");
  file.pinned = true;
  auto look = ShelfRowPresenter::itemRow(own(file), state);
  EXPECT_EQ(look.save, (RowButton{"保存", "", "Downloadsに保存", "", true}));
  EXPECT_FALSE(look.savedMark);
  EXPECT_TRUE(look.pinMark);
  file.saved = true;
  look = ShelfRowPresenter::itemRow(own(file), state);
  EXPECT_EQ(look.save, (RowButton{"保存済み", "", "もう一度保存する", "", true}));
  EXPECT_FALSE(look.savedMark);
  // Another host's file: no save button, a mark once saved, never a pin.
  look = ShelfRowPresenter::itemRow(other(file), state);
  EXPECT_FALSE(look.save);
  EXPECT_TRUE(look.savedMark);
  EXPECT_FALSE(look.pinMark);
  file.saved = std::nullopt;
  EXPECT_FALSE(ShelfRowPresenter::itemRow(other(file), state).savedMark);
}

TEST(ShelfRowPresenterTest, MenusByRow) {
  RowState state;
  state.saveFolderName = "書類";
  const auto titles = [](const std::vector<RowMenuEntry>& entries) {
    std::vector<std::string> made;
    for (const auto& entry : entries) made.push_back((entry.dividerBefore ? "| " : "") + entry.title);
    return made;
  };
  using Titles = std::vector<std::string>;
  auto file = item("f", Kind::file, "a.pdf");
  EXPECT_EQ(titles(ShelfRowPresenter::menu(own(file), state)),
            (Titles{"コピー", "書類に保存", "フォルダーで表示", "詳しく見る", "固定", "| 消す"}));
  state.asksEachTime = true;
  file.pinned = true;
  EXPECT_EQ(titles(ShelfRowPresenter::menu(own(file), state)),
            (Titles{"コピー", "保存…", "フォルダーで表示", "詳しく見る", "固定をやめる", "| 消す"}));
  EXPECT_EQ(titles(ShelfRowPresenter::menu(own(secret("s")), state)), (Titles{"コピー", "固定", "| 消す"}));
  const auto menu = ShelfRowPresenter::menu(own(item("t", Kind::text)), state);
  EXPECT_EQ(menu.back(), (RowMenuEntry{Action::remove, "消す", true, true, true}));
  EXPECT_EQ(menu[2].action, Action::pin);
  // Another host's row: only a copy, while it is reachable.
  EXPECT_EQ(ShelfRowPresenter::menu(other(file), state), (std::vector<RowMenuEntry>{{Action::copy, "コピー", true}}));
  EXPECT_EQ(ShelfRowPresenter::menu(other(file, false), state),
            (std::vector<RowMenuEntry>{{Action::copy, "コピー", false}}));
}

TEST(ShelfPanelPresenterTest, EmptyTextsAndTheFooter) {
  using Facts = ShelfPanelPresenter::EmptyFacts;
  using Filter = Facts::Filter;
  const std::string clipboard =
      "クリップボードは空です。\nこのパソコンでコピーするか、ファイルをここにドロップすると並びます。";
  struct Case {
    Facts facts;
    std::string text;
  };
  const Case cases[] = {
      {{true, Filter::peer, "Ann", true},
       "届いたファイルはまだありません。\nファイルをここにドロップすると、iPhone などから取れます。"},
      {{false, Filter::all, "", false}, clipboard},
      {{false, Filter::mac, "", false}, clipboard},
      {{false, Filter::phone, "", false}, "iPhone から追加したものはまだありません。"},
      {{false, Filter::peer, "Ann", true}, "Ann のクリップボードは空です。"},
      {{false, Filter::peer, "Ann", false}, "Ann とつながっていません。"},
      {{false, Filter::peer, "パソコン", false}, "パソコン とつながっていません。"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShelfPanelPresenter::emptyText(c.facts), c.text);
  EXPECT_FALSE(ShelfPanelPresenter::canClearUnpinned(0, 0));
  EXPECT_FALSE(ShelfPanelPresenter::canClearUnpinned(3, 3));
  EXPECT_TRUE(ShelfPanelPresenter::canClearUnpinned(2, 3));
}

}  // namespace shelf_row_presenter_test
}  // namespace qel::app
