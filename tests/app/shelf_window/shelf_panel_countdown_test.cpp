// The clipboard window's clock while connection links expire.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/app/shelf_window/shelf_panel_test_kit.h"

namespace qel::app::testing {
namespace shelf_panel_countdown_test {

ShelfItem expiring(std::string id, double at, double expires) {
  auto item = linkItem(std::move(id), at, "p-" + std::to_string(expires));
  item.expires = expires;
  return item;
}

TEST(ShelfPanelCountdown, ALinkCountsDownEachSecondAndLeavesBeforeZero) {
  PanelKit kit;
  kit.shelf->items = {expiring("link", kit.now(), kit.now() + 120), listed("text", kit.now() - 5, "t")};
  auto model = kit.make();
  kit.settle();
  model->select("link");
  ASSERT_EQ(PanelKit::ids(model->rows()).front(), "link");
  const auto item = kit.shelf->items[0];
  EXPECT_EQ(model->remaining(item), "2:00");
  std::vector<std::string> seen;
  for (int second = 1; second < 120; ++second) {
    kit.timeline->advance(1);
    seen.push_back(model->remaining(item));
  }
  EXPECT_EQ(seen.front(), "1:59");
  EXPECT_EQ(seen[58], "1:01");
  EXPECT_EQ(seen.back(), "0:01");
  EXPECT_EQ(kit.timeline->pending(), 1u);
  // At its expiry the row is gone, so "0:00" is never shown; the selection
  // moves on and the timer stops.
  kit.timeline->advance(1);
  EXPECT_EQ(PanelKit::ids(model->rows()), std::vector<std::string>{"text"});
  EXPECT_EQ(model->selected(), std::optional<std::string>("text"));
  EXPECT_EQ(kit.timeline->pending(), 0u);
}

TEST(ShelfPanelCountdown, TheTimerRunsOnlyWhileSomethingExpiresAndNeverTwice) {
  PanelKit kit;
  kit.shelf->items = {expiring("past", kit.now() - 10, kit.now() - 1)};
  auto model = kit.make();
  kit.settle();
  EXPECT_TRUE(model->rows().empty());
  EXPECT_EQ(kit.timeline->pending(), 0u);

  // Two entries, one from another host: the timer outlives the earlier one.
  kit.shelf->items = {expiring("soon", kit.now(), kit.now() + 2)};
  kit.peers->remotes = {{"peer", "Desk", true, {expiring("later", kit.now(), kit.now() + 5)}}};
  for (int i = 0; i < 5; ++i) model->reload();
  kit.settle();
  EXPECT_EQ(kit.timeline->pending(), 1u);
  kit.timeline->advance(3);
  EXPECT_EQ(kit.timeline->pending(), 1u);
  kit.timeline->advance(2);
  EXPECT_EQ(kit.timeline->pending(), 0u);
  // Once the shared rows are gone nothing of them runs.
  model->reload();
  kit.shelf->items = {expiring("again", kit.now(), kit.now() + 60)};
  model->reload();
  kit.settle();
  EXPECT_EQ(kit.timeline->pending(), 1u);
  model.reset();
  kit.rows.reset();
  EXPECT_EQ(kit.timeline->pending(), 0u);
}

TEST(ShelfPanelCountdown, WhetherAProgramOpensLinksIsAskedAtReloadsWhileSomethingExpires) {
  PanelKit kit;
  kit.workspace->setLinkApplication("tavrin", "viewer.desktop");
  auto model = kit.make();
  kit.settle();
  EXPECT_FALSE(model->appOpensLinks());
  EXPECT_TRUE(kit.workspace->linksAsked().empty());

  kit.shelf->items = {expiring("link", kit.now(), kit.now() + 30)};
  model->reload();
  kit.settle();
  EXPECT_TRUE(model->appOpensLinks());
  EXPECT_EQ(kit.workspace->linksAsked(), (std::vector<std::string>{"corvane://check", "tavrin://check"}));

  kit.workspace->setLinkApplication("tavrin", std::nullopt);
  kit.timeline->advance(3);  // ticks ask nothing
  EXPECT_TRUE(model->appOpensLinks());
  model->reload();
  kit.settle();
  EXPECT_FALSE(model->appOpensLinks());
}

TEST(ShelfPanelCountdown, TimeLeftIsRoundedUpAndClampedForAnyExpiry) {
  PanelKit kit;
  auto model = kit.make();
  kit.settle();
  const double clock = model->clock();
  const struct {
    std::optional<double> expires;
    const char* text;
  } cases[] = {
      {std::nullopt, "0:00"},  {clock + 120, "2:00"},
      {clock + 119.2, "2:00"}, {clock + 61, "1:01"},
      {clock + 5, "0:05"},     {clock - 30, "0:00"},
      {std::nan(""), "0:00"},  {-std::numeric_limits<double>::infinity(), "0:00"},
  };
  for (const auto& c : cases) {
    auto item = listed("x", clock, "x");
    item.expires = c.expires;
    EXPECT_EQ(model->remaining(item), c.text) << c.expires.value_or(-1);
  }
  for (double far : {1e300, std::numeric_limits<double>::infinity()}) {
    auto item = listed("x", clock, "x");
    item.expires = far;
    EXPECT_EQ(model->remaining(item), "35791394:07");
  }
}

}  // namespace shelf_panel_countdown_test
}  // namespace qel::app::testing
