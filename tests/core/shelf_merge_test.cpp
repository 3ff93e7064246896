#include "core/shelf_merge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

namespace tavrin {
namespace shelf_merge_test {

ShelfItem item(std::string id, std::string print, double at, bool pinned = false) {
  ShelfItem made;
  made.id = std::move(id);
  made.print = std::move(print);
  made.at = at;
  made.pinned = pinned;
  return made;
}

TEST(ShelfMerge, OneRowPerContentShowingTheNewestCopy) {
  EXPECT_TRUE(ShelfMerge::merge({}).empty());
  EXPECT_TRUE(ShelfMerge::merge({{"A", {}}, {"B", {}}}).empty());

  const auto newer = ShelfMerge::merge({{"A", {item("a1", "p", 100, true)}}, {"B", {item("b1", "p", 200)}}});
  ASSERT_EQ(newer.size(), 1u);
  EXPECT_EQ(newer[0].item, item("b1", "p", 200));
  EXPECT_EQ(newer[0].holders, (std::vector<ShelfHolder>{{"B", "b1"}, {"A", "a1"}}));
  EXPECT_TRUE(newer[0].pinned);
  EXPECT_EQ(newer[0].id(), "p");

  const auto same = ShelfMerge::merge({{"A", {item("a1", "p", 100)}}, {"B", {item("b1", "p", 100)}}});
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].item.id, "a1");
  EXPECT_EQ(same[0].holders, (std::vector<ShelfHolder>{{"A", "a1"}, {"B", "b1"}}));
  EXPECT_FALSE(same[0].pinned);

  // Copies on one host merge too, each with its own holder.
  const auto oneHost = ShelfMerge::merge({{"A", {item("a1", "p", 50), item("a2", "p", 300), item("a3", "p", 10)}}});
  ASSERT_EQ(oneHost.size(), 1u);
  EXPECT_EQ(oneHost[0].item.id, "a2");
  EXPECT_EQ(oneHost[0].holders, (std::vector<ShelfHolder>{{"A", "a2"}, {"A", "a1"}, {"A", "a3"}}));
}

TEST(ShelfMerge, PinnedFirstThenNewestThenFingerprint) {
  const double now = 1'800'000'000;
  const auto merged = ShelfMerge::merge({
      {"A", {item("a1", "minute-ago", now - 60), item("a2", "c", now - 500), item("a3", "no-time", NAN)}},
      {"B", {item("b1", "last-week", now - 7 * 86400, true), item("b2", "b", now - 500), item("b3", "a", now - 500)}},
  });
  std::vector<std::string> order;
  for (const auto& entry : merged) order.push_back(entry.id());
  EXPECT_EQ(order, (std::vector<std::string>{"last-week", "minute-ago", "a", "b", "c", "no-time"}));
}

TEST(ShelfMerge, EqualEntriesHashAlike) {
  const auto first = ShelfMerge::merge({{"A", {item("a1", "p", 1)}}, {"B", {item("b1", "p", 2)}}});
  const auto second = ShelfMerge::merge({{"A", {item("a1", "p", 1)}}, {"B", {item("b1", "p", 2)}}});
  ASSERT_EQ(first, second);
  EXPECT_EQ(std::hash<ShelfEntry>{}(first[0]), std::hash<ShelfEntry>{}(second[0]));
  std::unordered_set<ShelfHolder> holders(first[0].holders.begin(), first[0].holders.end());
  EXPECT_TRUE(holders.contains({"A", "a1"}));
  EXPECT_FALSE(holders.contains({"A", "b1"}));
}

TEST(ShelfMerge, AgeLabels) {
  const double now = 1'800'000'000;
  const struct {
    double ago;
    std::string label;
  } cases[] = {
      {0, "たった今"},
      {59, "たった今"},
      {60, "1分前"},
      {3599, "59分前"},
      {3600, "1時間前"},
      {86399, "23時間前"},
      {86400, "昨日"},
      {172799, "昨日"},
      {172800, "2日前"},
      {30 * 86400 + 5, "30日前"},
      {-3600, "たった今"},
      {59.999, "たった今"},
      {INFINITY, "694444444444日前"},
      {NAN, "たった今"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShelfMerge::age(now - c.ago, now), c.label) << c.ago;
}

TEST(ShelfMerge, SizeLabels) {
  const struct {
    int64_t bytes;
    std::string label;
  } cases[] = {
      {0, "0 バイト"},
      {1023, "1023 バイト"},
      {-5, "-5 バイト"},
      {1024, "1 KB"},
      {1048575, "1023 KB"},
      {1048576, "1.0 MB"},
      {1572864, "1.5 MB"},
      {10485760, "10.0 MB"},
      {1101004, "1.0 MB"},
      {1101005, "1.1 MB"},
      {INT64_MAX, "8796093022208.0 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShelfMerge::size(c.bytes), c.label) << c.bytes;
}

}  // namespace shelf_merge_test
}  // namespace tavrin
