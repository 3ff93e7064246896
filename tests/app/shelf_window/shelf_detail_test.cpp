// An item window's model without Qt: its facts, its buttons, what they do,
// and the one window per item.
#include "app/shelf_window/shelf_detail.h"

#include <gtest/gtest.h>

#include <map>

#include "app/shelf_window/shelf_detail_windows.h"
#include "core/localized.h"
#include "tests/app/shelf_window/shelf_detail_rig.h"

namespace qel::app {
namespace shelf_detail_test {

using testing::detailItem;
using testing::DetailRig;
using Kind = tavrin::ShelfItem::Kind;
using Action = ShelfDetail::Button::Action;

std::vector<Action> actions(const std::vector<ShelfDetail::Button>& buttons) {
  std::vector<Action> out;
  for (const auto& button : buttons) out.push_back(button.action);
  return out;
}

TEST(ShelfDetailTest, TheSizeFactOfPicturesAndFiles) {
  auto picture = detailItem("p", Kind::image);
  picture.bytes = 12000;
  EXPECT_EQ(ShelfDetail::sizeText(picture), "12 KB");
  picture.width = 800;
  EXPECT_EQ(ShelfDetail::sizeText(picture), "800×0・12 KB");
  picture.height = 500;
  EXPECT_EQ(ShelfDetail::sizeText(picture), "800×500・12 KB");
  auto file = detailItem("f", Kind::file);
  file.width = 10;  // a width only counts for a picture
  EXPECT_EQ(ShelfDetail::sizeText(file), "2.5 MB");
  const auto facts = ShelfDetail::facts(file, "2026/12/15 9:30");
  ASSERT_EQ(facts.size(), 3u);
  EXPECT_EQ(facts[0], (ShelfDetail::Fact{"コピーした所", "Ann's Pixel"}));
  EXPECT_EQ(facts[1], (ShelfDetail::Fact{"時刻", "2026/12/15 9:30"}));
  EXPECT_EQ(facts[2], (ShelfDetail::Fact{"大きさ", "2.5 MB"}));
}

TEST(ShelfDetailTest, FilesHaveSaveAndRevealTextsAndPicturesDoNot) {
  const ShelfDetail::SaveChoice downloads{false, "Downloads"};
  const auto file = ShelfDetail::buttons(detailItem("f", Kind::file), false, downloads);
  EXPECT_EQ(actions(file), (std::vector{Action::copy, Action::save, Action::reveal, Action::pin, Action::remove}));
  EXPECT_EQ(file[1].title, "Downloadsに保存");
  EXPECT_EQ(file[2].title, "フォルダーで表示");
  EXPECT_EQ(ShelfDetail::buttons(detailItem("f", Kind::file), false, {true, "Downloads"})[1].title, "保存…");
  for (const auto kind : {Kind::text, Kind::image}) {
    auto item = detailItem("t", kind);
    const auto buttons = ShelfDetail::buttons(item, false, downloads);
    EXPECT_EQ(actions(buttons), (std::vector{Action::copy, Action::pin, Action::remove}));
    EXPECT_EQ(buttons[0].title, "このパソコンにコピー");
    EXPECT_TRUE(buttons[0].isDefault);
    EXPECT_EQ(buttons[1].title, "固定");
    EXPECT_EQ(buttons[2].title, "消す");
    EXPECT_TRUE(buttons[2].destructive);
    item.pinned = true;
    EXPECT_EQ(ShelfDetail::buttons(item, true, downloads)[0].title, "コピーしました");
    EXPECT_EQ(ShelfDetail::buttons(item, true, downloads)[1].title, "固定をやめる");
  }
}

TEST(ShelfDetailTest, LoadReadsOnTheWorkerNeverForAFileAndAnswersOnlyWhileAlive) {
  DetailRig rig({detailItem("t", Kind::text), detailItem("f", Kind::file)});
  rig.shelf->texts["t"] = "the whole text";
  auto file = ShelfDetail::make(rig.services("f"));
  int fileLoads = 0;
  file->load([&] { ++fileLoads; });
  rig.kit.settle();
  EXPECT_TRUE(rig.shelf->reads.empty());
  EXPECT_EQ(fileLoads, 0);

  auto text = ShelfDetail::make(rig.services("t"));
  int loads = 0;
  text->load([&] { ++loads; });
  EXPECT_TRUE(rig.shelf->reads.empty());  // nothing read on the caller's turn
  rig.kit.settle();
  EXPECT_EQ(rig.shelf->reads, (std::vector<std::string>{"t", "t"}));
  EXPECT_FALSE(rig.shelf->readOnMain);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(text->text(), "the whole text");

  // A view that went before the read came back hears nothing.
  auto gone = ShelfDetail::make(rig.services("t"));
  gone->load([&] { ++loads; });
  gone.reset();
  rig.kit.settle();
  EXPECT_EQ(loads, 1);
}

TEST(ShelfDetailTest, ButtonsActOnTheShelfAndTheModel) {
  DetailRig rig({detailItem("t", Kind::text), detailItem("f", Kind::file)});
  rig.shelf->texts["t"] = "hello";
  auto detail = ShelfDetail::make(rig.services("t"));
  // Copying goes on to the device; a failure turns the button back.
  detail->press(Action::copy);
  EXPECT_TRUE(detail->copied());
  EXPECT_EQ(rig.shelf->sentToPhone, std::vector<bool>{true});
  rig.shelf->copies = false;
  detail->press(Action::copy);
  EXPECT_FALSE(detail->copied());

  // A refused pin beeps and changes nothing; an accepted one shows at once.
  rig.shelf->pins = false;
  detail->press(Action::pin);
  EXPECT_EQ(rig.kit.beeps, 1);
  EXPECT_FALSE(detail->item()->pinned);
  rig.shelf->pins = true;
  detail->press(Action::pin);
  EXPECT_TRUE(detail->item()->pinned);

  // Saving asks where while asking each time, else saves into the folder.
  auto file = ShelfDetail::make(rig.services("f"));
  std::vector<std::string> asked;
  rig.askWhereToSave = [&](const tavrin::ShelfItem& item) { asked.push_back(item.id); };
  rig.shelf->asksEachTime = true;
  EXPECT_EQ(ShelfDetail::saveTitle(file->saveChoice()), "保存…");
  file->press(Action::save);
  EXPECT_EQ(asked, std::vector<std::string>{"f"});
  rig.shelf->asksEachTime = false;
  // The downloads folder, however spelt, is named as the settings name it.
  EXPECT_EQ(ShelfDetail::saveTitle(file->saveChoice()), "ダウンロードに保存");
  rig.shelf->folder = "/home/ann/Outbox";
  EXPECT_EQ(ShelfDetail::saveTitle(file->saveChoice()), "Outboxに保存");
  rig.shelf->folder = "/home/ann/Downloads";

  // Removing leaves the window on the gone item; a second remove does nothing.
  detail->press(Action::remove);
  EXPECT_FALSE(detail->item());
  detail->press(Action::remove);
  detail->press(Action::copy);
  EXPECT_FALSE(detail->item());
}

struct StandInWindow final : ShelfDetailWindow {
  explicit StandInWindow(int& presents) : presents(presents) {}
  void present() override { ++presents; }
  int& presents;
};

TEST(ShelfDetailWindowsTest, OneWindowPerItemForgottenWhenClosed) {
  DetailRig rig({detailItem("t", Kind::text, "Meeting at 3")});
  std::vector<std::string> titles;
  std::vector<StandInWindow*> made;
  int presents = 0;
  auto windows = ShelfDetailWindows::make({rig.kit.rows,
                                           [&] { return rig.model; },
                                           rig.kit.main,
                                           rig.worker,
                                           {},
                                           [&](ShelfDetail::Services services, const std::string& title) {
                                             EXPECT_EQ(services.id, "t");
                                             titles.push_back(title);
                                             auto window = std::make_unique<StandInWindow>(presents);
                                             made.push_back(window.get());
                                             return window;
                                           }});
  const auto item = rig.model->items().front();
  windows->show(item);
  windows->show(item);
  EXPECT_EQ(titles, std::vector<std::string>{"クリップボード：Meeting at 3"});
  EXPECT_EQ(presents, 2);
  EXPECT_EQ(windows->open(), std::vector<std::string>{"t"});
  made.back()->closed();
  EXPECT_TRUE(windows->open().empty());
  windows->show(item);
  rig.kit.settle();
  EXPECT_EQ(titles.size(), 2u);
  EXPECT_EQ(windows->open(), std::vector<std::string>{"t"});
}

// A folder the desktop cannot show (no file manager, no program for
// folders, no opener) is said in the item window and in the clipboard
// window's status line; one it shows takes the words away.
TEST(ShelfDetailTest, AFolderTheDesktopCannotShowIsSaidInTheWindow) {
  DetailRig rig({detailItem("f", Kind::file)});
  auto detail = ShelfDetail::make(rig.services("f"));
  int told = 0;
  detail->onNoteChanged([&told] { ++told; });
  rig.kit.workspace->setOpens(false);
  detail->press(Action::reveal);
  rig.kit.settle();
  EXPECT_EQ(detail->note(), tavrin::localized(ShelfDetail::notShownText));
  EXPECT_EQ(rig.model->status(), tavrin::localized(ShelfPanelModel::notShownText));
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(rig.kit.workspace->revealed().empty());

  rig.kit.workspace->setOpens(true);
  detail->press(Action::reveal);
  rig.kit.settle();
  EXPECT_EQ(detail->note(), "");
  EXPECT_EQ(told, 2);
  EXPECT_EQ(rig.kit.workspace->revealed().size(), 1u);
}

// Item windows open cascaded: each takes the lowest step no open window
// holds, a closed window's step is taken again, and the places wrap before
// a window would leave the screen.
TEST(ShelfDetailWindowsTest, WindowsOpenCascadedAndStayOnScreen) {
  DetailRig rig({detailItem("a", Kind::text), detailItem("b", Kind::text), detailItem("c", Kind::text),
                 detailItem("d", Kind::text)});
  std::map<std::string, StandInWindow*> made;
  int presents = 0;
  auto windows = ShelfDetailWindows::make({rig.kit.rows,
                                           [&] { return rig.model; },
                                           rig.kit.main,
                                           rig.worker,
                                           {},
                                           [&](ShelfDetail::Services services, const std::string&) {
                                             auto window = std::make_unique<StandInWindow>(presents);
                                             made[services.id] = window.get();
                                             return window;
                                           }});
  auto item = [&](const std::string& id) {
    for (const auto& i : rig.model->items())
      if (i.id == id) return i;
    return tavrin::ShelfItem{};
  };
  for (const char* id : {"a", "b", "c"}) windows->show(item(id));
  EXPECT_EQ(made["a"]->cascade, 0);
  EXPECT_EQ(made["b"]->cascade, 1);
  EXPECT_EQ(made["c"]->cascade, 2);
  made["b"]->closed();
  windows->show(item("d"));
  EXPECT_EQ(made["d"]->cascade, 1) << "the closed window's step is free again";
  rig.kit.settle();

  struct Case {
    int step;
    std::pair<int, int> place;
  };
  // A 1000 × 800 screen at (0, 30) and a 480 × 420 window: centred at
  // (260, 220); 190 px of room below gives 7 steps before the wrap.
  for (const auto& c : {Case{0, {260, 220}}, Case{1, {288, 248}}, Case{6, {428, 388}}, Case{7, {260, 220}}}) {
    EXPECT_EQ(ShelfDetailWindows::cascadePlace(c.step, 480, 420, 0, 30, 1000, 800), c.place) << c.step;
    const auto [x, y] = ShelfDetailWindows::cascadePlace(c.step, 480, 420, 0, 30, 1000, 800);
    EXPECT_LE(x + 480, 1000);
    EXPECT_LE(y + 420, 830);
  }
  // A screen smaller than the window keeps it centred.
  EXPECT_EQ(ShelfDetailWindows::cascadePlace(3, 480, 420, 0, 0, 400, 400), std::make_pair(-40, -10));
}

}  // namespace shelf_detail_test
}  // namespace qel::app
