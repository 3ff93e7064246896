#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "device/layouts/layout_stop.h"

namespace tavrin {
namespace layout_stop_test {

using Turn = std::vector<LayoutStop>;

const LayoutStop macbook = LayoutStop::kind(PanelMode::macbook);
const LayoutStop split = LayoutStop::kind(PanelMode::split);
const LayoutStop flick = LayoutStop::kind(PanelMode::flick);
const LayoutStop large = LayoutStop::kind(PanelMode::large);
const LayoutStop trackpad = LayoutStop::kind(PanelMode::trackpad);
const LayoutStop shortcuts = LayoutStop::kind(PanelMode::shortcuts);
const LayoutStop shelf = LayoutStop::kind(PanelMode::shelf);
const Turn fallback{macbook, flick, large, trackpad, shortcuts};

const Uuid idA = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid idB = *Uuid::parse("0000E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(LayoutStop, Text) {
  const std::vector<std::pair<std::string, std::optional<LayoutStop>>> cases{
      {"trackpad", trackpad},
      {"shelf", shelf},
      {"draft", LayoutStop::kind(PanelMode::draft)},
      {"custom:E621E1F8-C36C-495A-93FC-0C247A3E6E5F", LayoutStop::custom(idA)},
      {"custom:e621e1f8-c36c-495a-93fc-0c247a3e6e5f", LayoutStop::custom(idA)},
      {"custom:x", std::nullopt},
      {"custom:", std::nullopt},
      {"custom:E621E1F8-C36C-495A-93FC-0C247A3E6E5F ", std::nullopt},
      {"Custom:E621E1F8-C36C-495A-93FC-0C247A3E6E5F", std::nullopt},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", std::nullopt},
      {"Macbook", std::nullopt},
      {" macbook", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, stop] : cases) EXPECT_EQ(LayoutStop::fromRaw(text), stop) << '"' << text << '"';

  EXPECT_EQ(LayoutStop::fromRaw("custom:e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->raw(),
            "custom:E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  for (const auto mode : allCases<PanelMode>()) {
    EXPECT_EQ(LayoutStop::fromRaw(LayoutStop::kind(mode).raw()), LayoutStop::kind(mode));
  }
  EXPECT_NE(std::hash<LayoutStop>{}(LayoutStop::custom(idA)), std::hash<LayoutStop>{}(LayoutStop::custom(idB)));
}

TEST(LayoutStop, CleaningAStoredTurn) {
  const std::string a = "custom:" + idA.text();
  const std::string b = "custom:" + idB.text();
  const std::unordered_set<Uuid> known{idA};
  struct Case {
    std::vector<std::string> texts;
    Turn expected;
  };
  const std::vector<Case> cases{
      {{}, fallback},
      {{"shelf", "draft"}, fallback},
      {{b}, fallback},
      {{"nonsense", "custom:x"}, fallback},
      {{"split"}, Turn{split}},
      {{"large", b, "shelf", a, "large", "Large"}, Turn{large, LayoutStop::custom(idA)}},
      // Eight readable texts, one a repeat: the first six that pass.
      {{"trackpad", a, "trackpad", "macbook", "split", "flick", "large", "shortcuts"},
       Turn{trackpad, LayoutStop::custom(idA), macbook, split, flick, large}},
  };
  for (const auto& [texts, expected] : cases) EXPECT_EQ(LayoutStop::turn(texts, known), expected) << texts.size();
  EXPECT_EQ(LayoutStop::turn({a}, {}), fallback);
}

TEST(LayoutStop, Stepping) {
  const Turn turn{macbook, flick, large};
  constexpr int64_t big = std::numeric_limits<int64_t>::max();
  constexpr int64_t small = std::numeric_limits<int64_t>::min();
  const std::vector<std::tuple<LayoutStop, int64_t, LayoutStop>> cases{
      {large, 1, macbook},   {macbook, -1, large},    {flick, 5, macbook}, {flick, 0, flick},
      {flick, -7, macbook},  {shelf, 1, macbook},     {shelf, -1, large},  {shelf, 0, large},
      {macbook, big, flick}, {large, small, macbook},  // 2^63 - 1 = 1 mod 3; -2^63 = 1 mod 3
  };
  for (const auto& [current, step, expected] : cases) {
    EXPECT_EQ(LayoutStop::stop(current, step, turn), expected) << current.raw() << " " << step;
  }
  EXPECT_EQ(LayoutStop::stop(shelf, 3, {}), shelf);
}

TEST(LayoutStop, Adding) {
  const Turn five{macbook, flick, large, trackpad, shortcuts};
  const auto six = LayoutStop::adding(idA, five);
  ASSERT_TRUE(six);
  EXPECT_EQ(*six, (Turn{LayoutStop::custom(idA), macbook, flick, large, trackpad, shortcuts}));
  EXPECT_EQ(LayoutStop::adding(idB, *six), std::nullopt);
  EXPECT_EQ(LayoutStop::adding(idA, Turn{macbook, LayoutStop::custom(idA)}), std::nullopt);
  EXPECT_EQ(LayoutStop::adding(idA, {}), Turn{LayoutStop::custom(idA)});
}

TEST(LayoutStop, Removing) {
  EXPECT_EQ(LayoutStop::removing(flick, Turn{macbook, flick}), std::nullopt);
  EXPECT_EQ(LayoutStop::removing(flick, Turn{macbook, flick, large}), (Turn{macbook, large}));
  EXPECT_EQ(LayoutStop::removing(trackpad, Turn{macbook, flick, large}), std::nullopt);
  // A stored turn is cleaned of repeats, but an edited one given in may hold them.
  EXPECT_EQ(LayoutStop::removing(flick, Turn{flick, macbook, flick, large}), (Turn{macbook, large}));
}

TEST(LayoutStop, Placing) {
  const Turn two{flick, macbook};
  const Turn three{macbook, flick, large};
  const Turn six{macbook, flick, large, trackpad, shortcuts, split};
  const LayoutStop custom = LayoutStop::custom(idA);
  const std::vector<std::tuple<LayoutStop, int64_t, Turn, std::optional<Turn>>> cases{
      {macbook, 0, two, Turn{macbook, flick}},
      {flick, 9, two, Turn{macbook, flick}},
      {flick, 0, two, std::nullopt},  // its own place
      {macbook, 1, two, std::nullopt},
      {macbook, -1, two, std::nullopt},
      {custom, 1, three, Turn{macbook, custom, large}},
      {custom, 0, three, Turn{custom, flick, large}},
      {custom, 3, three, Turn{custom, macbook, flick, large}},
      {custom, 6, six, std::nullopt},
      {custom, 3, six, Turn{macbook, flick, large, custom, shortcuts, split}},
      {custom, 5, six, Turn{macbook, flick, large, trackpad, shortcuts, custom}},
      {custom, -1, three, std::nullopt},
      {custom, std::numeric_limits<int64_t>::min(), three, std::nullopt},
      {custom, 0, {}, Turn{custom}},
  };
  for (const auto& [stop, index, turn, expected] : cases) {
    EXPECT_EQ(LayoutStop::placing(stop, index, turn), expected) << stop.raw() << " at " << index;
  }
}

}  // namespace layout_stop_test
}  // namespace tavrin
