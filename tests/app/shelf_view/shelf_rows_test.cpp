// The shared shelf rows as the views other than the clipboard window read
// them: the tray menu's rows, the item windows' copies and the copy links,
// over a scripted shelf on one manual timeline.
#include "app/shelf_view/shelf_rows.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/shelf_view/shelf_menu_rows.h"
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

using SharedRowsDeathTest = SharedRowsTest;

TEST_F(SharedRowsDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([this] { rows->reload(); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([this] { model->setStatus("x"); }).join(), "runs off its queue main");
}

}  // namespace shelf_rows_test
}  // namespace qel::app
