// The shared shelf rows as the views other than the clipboard window read
// them: the tray menu's rows and pictures, the item windows' copies, the
// copy links and the thumbnails the widget feed waits for, over a scripted
// shelf on one manual timeline.
#include "app/shelf_view/shelf_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "app/shelf_view/shelf_menu_rows.h"
#include "app/tray/tray_menu.h"
#include "tests/app/shelf_window/shelf_panel_test_kit.h"

namespace qel::app {
namespace shelf_rows_test {

using tavrin::ShelfItem;
using testing::listed;
using Ids = std::vector<std::string>;

struct SharedRowsTest : ::testing::Test, testing::PanelKit {
  void SetUp() override {
    shelf->items = {listed("a", now() - 50, "P1"), listed("b", now() - 10, "P2")};
    model = make();
    windowChanges = model->listen([this] { ++published; });
  }
  std::shared_ptr<ShelfPanelModel> model;
  std::shared_ptr<ShelfPanelModel::Listener> windowChanges;
  int published = 0;
};

TEST_F(SharedRowsTest, TheMenuReadsTheSharedRowsAndLeavesTheWindowAlone) {
  ShelfMenuRows menu(rows);
  int menuChanges = 0;
  auto following = menu.follow([&] { ++menuChanges; });
  const int reads = shelf->reads;

  // Opening the menu reads what the rows hold: no shelf read, no change of
  // the window.
  EXPECT_EQ(ids(menu.rows()), (Ids{"b", "a"}));
  EXPECT_EQ(shelf->reads, reads);
  EXPECT_EQ(published, 0);
  EXPECT_EQ(menuChanges, 0);

  // A shelf change reaches both, once, on the main queue.
  shelf->items.push_back(listed("c", now(), "P3"));
  std::thread([events = rows->events()] { events->shelfChanged(); }).join();
  EXPECT_EQ(menuChanges, 0);
  settle();
  EXPECT_EQ(shelf->reads, reads + 1);
  EXPECT_EQ(ids(menu.rows()), (Ids{"c", "b", "a"}));
  EXPECT_EQ(ids(model->rows()), (Ids{"c", "b", "a"}));
  EXPECT_EQ(menuChanges, 1);
  EXPECT_EQ(published, 1);

  // The clock's ticks move the window, not the menu.
  shelf->items[0].expires = now() + 3;
  model->reload();
  settle();
  const int menuBefore = menuChanges;
  const int windowBefore = published;
  timeline->advance(2);
  EXPECT_EQ(menuChanges, menuBefore);
  EXPECT_GT(published, windowBefore);

  // A dropped handle hears nothing more; rows that are gone give none.
  following.reset();
  model->reload();
  EXPECT_EQ(menuChanges, menuBefore);
  ShelfMenuRows orphan{std::weak_ptr<ShelfRows>()};
  EXPECT_TRUE(orphan.rows().empty());
  EXPECT_FALSE(orphan.put({shelf->items[0], std::nullopt, true}));
  EXPECT_EQ(orphan.follow([] {}), nullptr);
}

// A copy that fails after it started is told to the window's status line
// whoever asked for it (here the menu), with one beep.
TEST_F(SharedRowsTest, ALateFailureOfAnyCopyReachesTheWindow) {
  const std::string peer = "peer-1";
  peers->remotes = {{peer, "Studio", true, {listed("far", now(), "PF")}}};
  model->reload();
  ShelfMenuRows menu(rows);
  ASSERT_TRUE(menu.put({peers->remotes[0].items[0], peer, true}));
  EXPECT_EQ(model->status(), "");
  peers->answerAll();
  EXPECT_EQ(model->status(), "受け取れませんでした");
  EXPECT_EQ(beeps, 1);
}

TEST_F(SharedRowsTest, AnIdIsOnlyAKeyIntoThisMachinesRows) {
  EXPECT_EQ(rows->putId("missing", true), ShelfRows::Outcome::missing);
  EXPECT_EQ(rows->putId("../a", true), ShelfRows::Outcome::missing);
  // The scripted shelf has no content: the row is there but cannot be read.
  EXPECT_EQ(rows->putId("a", true), ShelfRows::Outcome::unreadable);
}

// A picture's thumbnail is read once, off the main queue, for whoever asks:
// each asker hears when the ask has ended, whether a thumbnail came or not.
TEST_F(SharedRowsTest, AThumbnailIsAskedOnceAndEveryAskerHearsItEnd) {
  const tavrin::Bytes small{1, 2};
  codec->script(small, {tavrin::PictureHeader{tavrin::PictureType::png, 2, 1}, {}, {}});
  shelf->thumbnails = {{"pic", small}, {"bad", {9}}};
  shelf->items = {listed("pic", now(), "P1", ShelfItem::Kind::image),
                  listed("bad", now(), "P2", ShelfItem::Kind::image), listed("t", now(), "P3")};
  model->reload();
  const ShelfRow pic{shelf->items[0], std::nullopt, true};
  const ShelfRow bad{shelf->items[1], std::nullopt, true};
  int thumbChanges = 0;
  auto following = rows->listen(
      [&](const ShelfRows::Change& change) { thumbChanges += change.kind == ShelfRows::Change::Kind::thumb; });

  Ids settled;
  const auto note = [&](std::string who) { return [&settled, who] { settled.push_back(who); }; };
  // A row with no picture has nothing to ask: settled at once.
  rows->wantThumb({shelf->items[2], std::nullopt, true}, note("text"));
  EXPECT_EQ(settled, Ids{"text"});
  rows->wantThumb(pic, note("first"));
  rows->wantThumb(pic, note("second"));
  rows->wantThumb(bad, note("bad"));
  EXPECT_EQ(settled, Ids{"text"});
  EXPECT_TRUE(rows->asked().contains("pic"));
  settle();
  EXPECT_EQ(settled, (Ids{"text", "first", "second", "bad"}));
  EXPECT_EQ(rows->thumbs(), (std::map<std::string, tavrin::Bytes>{{"pic", small}}));
  EXPECT_EQ(thumbChanges, 1);

  // Asked again, either ends at once without another read.
  shelf->thumbnails.clear();
  rows->wantThumb(pic, note("again"));
  rows->wantThumb(bad, note("bad again"));
  EXPECT_EQ(settled, (Ids{"text", "first", "second", "bad", "again", "bad again"}));

  // Rows that go before the read comes back drop their askers unrun.
  auto gone = makeRows();
  auto held = std::make_shared<int>();
  std::weak_ptr<int> asker = held;
  gone->wantThumb(pic, [held = std::move(held)] { FAIL() << "ran"; });
  gone.reset();
  EXPECT_TRUE(asker.expired());
  settle();
}

// The menu draws this machine's pictures from the shared rows as they come,
// and asks no read of its own.
TEST_F(SharedRowsTest, TheMenuDrawsThisMachinesPicturesFromTheSharedRows) {
  const tavrin::Bytes small{4, 3};
  codec->script(small, {tavrin::PictureHeader{tavrin::PictureType::png, 4, 3}, {}, {}});
  shelf->thumbnails = {{"pic", small}};
  shelf->items = {listed("pic", now(), "P1", ShelfItem::Kind::image)};
  model->reload();
  auto menuRows = std::make_shared<ShelfMenuRows>(rows);
  TrayMenu::Services services;
  services.main = main;
  services.shelf = menuRows;
  services.pictureSize = [this](const tavrin::Bytes& bytes) -> std::optional<std::pair<int, int>> {
    const auto header = codec->header(bytes);
    if (!header) return std::nullopt;
    return std::pair<int, int>(int(*header->width), int(*header->height));
  };
  services.measure = [](std::string_view text) { return double(text.size()); };
  TrayMenu menu(services);
  auto following = menuRows->follow([&] { menu.updateShelfRows(); });
  const auto image = [&] {
    for (const auto& entry : menu.entries())
      if (entry.rowId == "pic") return entry.image;
    return RowImage{};
  };

  menu.updateShelfRows();
  EXPECT_EQ(image(), RowImage(RowSymbol{"photo"}));
  settle();
  EXPECT_EQ(image(), RowImage(RowPicture{small, 4, 3}));
  EXPECT_TRUE(rows->asked().contains("pic"));
}

// This machine's shelf for copies: its texts and pictures, the pictures
// read (and whether one was read on the main queue), and what went on the
// clipboard, in order.
class CopyingShelf final : public tavrin::test::ShelfAccessBase {
 public:
  std::vector<ShelfItem> rows() override { return items; }
  std::optional<std::string> text(const std::string& id) override {
    if (const auto found = texts.find(id); found != texts.end()) return found->second;
    return std::nullopt;
  }
  std::optional<tavrin::ClipPicture> picture(const std::string& id) override {
    reads.push_back(id);
    readOnMain = readOnMain || main->isCurrent();
    if (whileRead) std::exchange(whileRead, nullptr)();
    if (const auto found = pictures.find(id); found != pictures.end())
      return tavrin::ClipPicture{found->second, tavrin::ClipImageFormat::jpeg};
    return std::nullopt;
  }
  bool copyText(const std::string& text, bool, bool, bool) override {
    copied.push_back(text);
    return true;
  }
  bool copyPicture(const tavrin::ClipPicture& picture, bool, bool) override {
    copied.emplace_back(picture.data.begin(), picture.data.end());
    return true;
  }
  std::vector<ShelfItem> items;
  std::map<std::string, std::string> texts;
  std::map<std::string, tavrin::Bytes> pictures;
  std::vector<std::string> reads;
  bool readOnMain = false;
  // Runs once, as the next picture is read.
  std::function<void()> whileRead;
  std::vector<std::string> copied;
  tavrin::QueuePtr main;
};

struct CopyingRowsTest : ::testing::Test, testing::PanelKit {
  void SetUp() override {
    copying->main = main;
    copying->items = {listed("p1", now(), "P1", ShelfItem::Kind::image),
                      listed("p2", now(), "P2", ShelfItem::Kind::image),
                      listed("gone", now(), "P3", ShelfItem::Kind::image), listed("t", now(), "P4")};
    copying->pictures = {{"p1", {'o', 'n', 'e'}}, {"p2", {'t', 'w', 'o'}}};
    copying->texts = {{"t", "text"}};
    rows = makeRows(copying);
    following = rows->listen([this](const ShelfRows::Change& change) {
      if (change.kind == ShelfRows::Change::Kind::failure) failures.push_back(change.failure);
    });
  }
  std::shared_ptr<CopyingShelf> copying = std::make_shared<CopyingShelf>();
  std::shared_ptr<ShelfRows::Listener> following;
  std::vector<std::string> failures;
};

// A device's user taps "copy" on photo after photo: the asks return at
// once, no picture is read on the main queue, and the asks are joined, so
// that only the newest picture is read and put on the clipboard.
TEST_F(CopyingRowsTest, PicturesAskedFasterThanTheyAreReadAreJoinedIntoTheNewest) {
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rows->putId(i % 2 ? "p2" : "p1", false), ShelfRows::Outcome::copied);
  EXPECT_TRUE(copying->reads.empty());
  EXPECT_TRUE(copying->copied.empty());
  settle();
  EXPECT_EQ(copying->reads, Ids{"p2"});
  EXPECT_FALSE(copying->readOnMain);
  EXPECT_EQ(copying->copied, Ids{"two"});
  EXPECT_TRUE(failures.empty());

  // One more ask, alone, is read and written as it comes.
  rows->putId("p1", false);
  settle();
  EXPECT_EQ(copying->copied, (Ids{"two", "one"}));
}

// Whatever is asked last ends on the clipboard: a text asked while a picture
// is being read wins over it, and so does a picture asked after one read
// already; only the copy that lands runs its `done`.
TEST_F(CopyingRowsTest, ACopyAskedLaterWinsOverAPictureStillBeingRead) {
  Ids done;
  const auto note = [&](std::string who) { return [&done, who] { done.push_back(who); }; };
  EXPECT_TRUE(rows->put(copying->items[0], false, note("p1")));
  EXPECT_TRUE(rows->put(copying->items[3], false, note("t")));
  EXPECT_EQ(copying->copied, Ids{"text"});
  settle();
  EXPECT_EQ(copying->copied, Ids{"text"});
  EXPECT_EQ(done, Ids{"t"});

  // The second picture is asked while the first is being read.
  copying->whileRead = [&] { main->post([&] { EXPECT_TRUE(rows->put(copying->items[1], false, note("p2"))); }); };
  EXPECT_TRUE(rows->put(copying->items[0], false, note("p1 again")));
  settle();
  EXPECT_EQ(copying->reads, (Ids{"p1", "p2"}));
  EXPECT_EQ(copying->copied, (Ids{"text", "two"}));
  EXPECT_EQ(done, (Ids{"t", "p2"}));
}

// A picture row whose content cannot be read is told as a failed copy, with
// a beep, once its read came back.
TEST_F(CopyingRowsTest, APictureThatCannotBeReadIsToldAsAFailedCopy) {
  EXPECT_EQ(rows->putId("gone", false), ShelfRows::Outcome::copied);
  EXPECT_TRUE(failures.empty());
  settle();
  EXPECT_EQ(failures, Ids{"コピーできませんでした"});
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(copying->copied.empty());
}

using SharedRowsDeathTest = SharedRowsTest;

TEST_F(SharedRowsDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([this] { rows->reload(); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([this] { model->setStatus("x"); }).join(), "runs off its queue main");
}

}  // namespace shelf_rows_test
}  // namespace qel::app
