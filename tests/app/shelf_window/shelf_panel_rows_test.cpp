#include <gtest/gtest.h>

#include <thread>

#include "hostkit/api/settings_catalogue.h"
#include "tests/app/shelf_window/shelf_panel_test_kit.h"

namespace qel::app {
namespace shelf_panel_rows_test {

using tavrin::ShelfItem;
using testing::linkItem;
using testing::listed;
using Filter = ShelfPanelModel::Filter;
using Side = ShelfPanelModel::Side;
using Kind = ShelfItem::Kind;
using Ids = std::vector<std::string>;

const std::string one = "11111111111111111111111111111111";
const std::string two = "22222222222222222222222222222222";

// This machine's two items and two other hosts' lists that repeat some of
// their contents.
struct RowsTest : ::testing::Test, testing::PanelKit {
  void SetUp() override {
    const double t = now();
    shelf->items = {listed("a", t - 50, "P1"), listed("b", t - 10, "P2")};
    peers->remotes = {
        {one, "Studio", true, {listed("c", t - 40, "P1"), listed("d", t - 20, "P3"), listed("e", t - 10, "P4")}},
        {two, "Attic", true, {listed("f", t - 5, "P3"), linkItem("g", t - 90, "P5")}}};
  }
};

TEST_F(RowsTest, MergesOnceByContentAndOrdersLinksFirstThenNewest) {
  auto model = make();
  // "c" repeats this machine's "a" and "f" the first host's "d"; "e" is as
  // new as "b" and comes after it, in input order.
  EXPECT_EQ(ids(model->rows()), (Ids{two + "/g", "b", one + "/e", one + "/d", "a"}));
  // Under the first host's filter its entry is listed again, as its row.
  model->setFilter(Filter::ofPeer(one));
  EXPECT_EQ(ids(model->shown()), (Ids{one + "/e", one + "/d", one + "/c"}));
  // A connection link is hidden in paste mode.
  model->setFilter(Filter::all());
  model->opened(true);
  EXPECT_EQ(ids(model->shown()), (Ids{"b", one + "/e", one + "/d", "a"}));
  EXPECT_EQ(model->selected(), "b");
}

TEST_F(RowsTest, AnEntryExpiringAtTheClockIsNoRow) {
  shelf->items[0].expires = now();
  peers->remotes[0].items[1].expires = now() + 0.5;
  peers->remotes[1].items[0].expires = std::nan("");
  auto model = make();
  EXPECT_EQ(ids(model->rows()), (Ids{two + "/g", "b", one + "/e", one + "/d", one + "/c"}));
}

TEST_F(RowsTest, FiltersByOrigin) {
  shelf->items = {listed("mac", now() - 1, "Q1"), listed("phone", now() - 2, "Q2", Kind::text, "phone")};
  peers->remotes = {{one,
                     "Studio",
                     true,
                     {listed("hostMac", now() - 3, "Q3"), listed("hostPhone", now() - 4, "Q4", Kind::text, "phone")}}};
  auto model = make();
  model->setFilter(Filter::mac());
  EXPECT_EQ(ids(model->shown()), (Ids{"mac"}));
  model->setFilter(Filter::phone());
  EXPECT_EQ(ids(model->shown()), (Ids{"phone", one + "/hostPhone"}));

  EXPECT_EQ(model->filters(),
            (std::vector<Filter>{Filter::all(), Filter::mac(), Filter::phone(), Filter::ofPeer(one)}));
  const std::vector<std::pair<Filter, std::string>> titles = {{Filter::all(), "すべて"},
                                                              {Filter::mac(), "このパソコン"},
                                                              {Filter::phone(), "iPhone"},
                                                              {Filter::ofPeer(one), "Studio"},
                                                              {Filter::ofPeer(two), "パソコン"}};
  for (const auto& [filter, title] : titles) EXPECT_EQ(model->title(filter), title) << filter.id();
  EXPECT_EQ(Filter::ofPeer(one).id(), "peer-" + one);
}

TEST_F(RowsTest, AHostThatWentResetsItsFilterWhileOneOfflineKeepsIt) {
  auto model = make();
  model->setFilter(Filter::ofPeer(one));
  peers->setLive(one, false);
  model->reload();
  EXPECT_EQ(model->filter(), Filter::ofPeer(one));
  ASSERT_EQ(model->shown().size(), 3u);
  for (const auto& row : model->shown()) EXPECT_FALSE(row.live);

  peers->remove(one);
  model->reload();
  EXPECT_EQ(model->filter(), Filter::all());
}

TEST_F(RowsTest, KeyboardSelectionStaysWithinTheList) {
  auto model = make();
  model->move(-1);
  EXPECT_EQ(model->selected(), "a");
  model->move(+1);
  EXPECT_EQ(model->selected(), "a");
  model->move(-10);
  EXPECT_EQ(model->selected(), two + "/g");
  model->select("gone");
  model->move(+2);
  EXPECT_EQ(model->selected(), "b");

  // An empty files side clears the selection; the side is written.
  model->setSide(Side::files);
  EXPECT_EQ(model->selected(), std::nullopt);
  EXPECT_EQ(settings::shelfPanelSide.read(defaults.get()), "files");
  model->move(+1);
  EXPECT_EQ(model->selected(), std::nullopt);
  // Written again even when it did not change; the selection stays then.
  defaults->remove(settings::shelfPanelSide.key);
  model->select("kept");
  model->setSide(Side::files);
  EXPECT_EQ(settings::shelfPanelSide.read(defaults.get()), "files");
  EXPECT_EQ(model->selected(), "kept");
}

TEST_F(RowsTest, TheSideComesFromTheSettingsAndIsNotWrittenBack) {
  for (const auto& [stored, side] :
       std::vector<std::pair<std::optional<std::string>, Side>>{{"files", Side::files},
                                                                {"clipboard", Side::clipboard},
                                                                {"Files", Side::clipboard},
                                                                {std::nullopt, Side::clipboard}}) {
    defaults->remove(settings::shelfPanelSide.key);
    if (stored) defaults->set(settings::shelfPanelSide.key, *stored);
    auto model = make();
    EXPECT_EQ(model->side(), side) << stored.value_or("none");
    EXPECT_EQ(settings::shelfPanelSide.read(defaults.get()), stored);
  }
  EXPECT_EQ(ShelfPanelModel::sideNamed("files"), Side::files);
  EXPECT_EQ(ShelfPanelModel::sideNamed("all"), std::nullopt);
  EXPECT_EQ(ShelfPanelModel::title(Side::files), "ファイル");
  EXPECT_EQ(ShelfPanelModel::title(Side::clipboard), "クリップボード");
}

TEST_F(RowsTest, PinnedCountIsThisMachinesOnlyExpiredOnesIncluded) {
  shelf->items[0].pinned = true;
  shelf->items[1].pinned = true;
  shelf->items[1].expires = now() - 100;
  peers->remotes[0].items[0].pinned = true;
  EXPECT_EQ(make()->pinnedCount(), 2);
}

TEST_F(RowsTest, AReloadForgetsWhatWentAndAsksAHostThatCameBackAgain) {
  // Every entry a picture with a thumbnail and a text to show, and one
  // more of this machine's that will go.
  const tavrin::Bytes thumb{1};
  codec->script(thumb, {tavrin::PictureHeader{tavrin::PictureType::png, 8, 8}, {}, {}});
  shelf->items.push_back(listed("gone", now() - 60, "P9"));
  for (auto* items : {&shelf->items, &peers->remotes[0].items, &peers->remotes[1].items})
    for (auto& item : *items) item.kind = ShelfItem::Kind::image;
  auto model = make();
  std::vector<ShelfRow> seeded;
  for (const auto& item : shelf->items) {
    shelf->thumbnails[item.id] = thumb;
    shelf->texts[item.id] = "text";
    seeded.push_back({item, std::nullopt, true});
  }
  for (const auto& remote : peers->remotes)
    for (const auto& item : remote.items) {
      const auto id = remote.id + "/" + item.id;
      peers->thumbs[id] = thumb;
      peers->contents[id] = tavrin::client::ShelfContent::text("text");
      seeded.push_back({item, remote.id, true});
    }
  // "c" is left out of the rows but still listed: its state stays.
  for (const auto& row : seeded) {
    if (row.item.id == "b" || row.item.id == "e" || row.item.id == "g") continue;
    model->wantThumb(row);
    model->toggleReveal(row);
  }
  settle();
  peers->answerAll();
  ASSERT_EQ(model->thumbs().size(), 5u);
  ASSERT_EQ(model->revealed().size(), 5u);

  shelf->items.pop_back();
  peers->setLive(one, false);
  model->reload();
  const std::set<std::string> kept{one + "/c", one + "/d", two + "/f", "a"};
  EXPECT_EQ(model->asked(), kept);
  EXPECT_EQ(model->thumbs().size(), 4u);
  EXPECT_EQ(model->revealed().size(), 4u);
  EXPECT_FALSE(model->revealed().contains("gone"));

  // Staying live asks nothing again; coming back does.
  peers->setLive(one, true);
  model->reload();
  EXPECT_EQ(model->asked(), (std::set<std::string>{two + "/f", "a"}));
  EXPECT_EQ(model->thumbs().size(), 4u) << "the pictures stay until new ones come";
}

TEST_F(RowsTest, AShelfChangeOnAnotherThreadReloadsOnTheMainQueue) {
  auto model = make();
  int changes = 0;
  auto listening = model->listen([&] { ++changes; });
  const int reads = shelf->reads;
  std::thread([listener = rows->events()] { listener->shelfChanged(); }).join();
  EXPECT_EQ(shelf->reads, reads) << "nothing runs off the main queue";
  settle();
  EXPECT_EQ(shelf->reads, reads + 1);
  EXPECT_EQ(changes, 1);

  // Once the rows are gone, nothing runs.
  auto listener = rows->events();
  model.reset();
  rows.reset();
  std::thread([listener] { listener->shelfChanged(); }).join();
  settle();
  EXPECT_EQ(shelf->reads, reads + 1);
}

TEST_F(RowsTest, ChoosingCopiesTheSelectedShownRowOnly) {
  auto model = make();
  model->opened(true);
  model->chooseSelected();
  EXPECT_EQ(pasted.size(), 1u);
  // The selected row goes before the clock moves the selection on.
  shelf->items.clear();
  model->reload();
  ASSERT_TRUE(model->selected());
  model->chooseSelected();
  EXPECT_EQ(pasted.size(), 1u);
}

}  // namespace shelf_panel_rows_test
}  // namespace qel::app
