#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "device/layouts/custom_sheet.h"
#include "device/layouts/layout_grid.h"
#include "device/layouts/layout_part.h"

namespace tavrin {
namespace layout_part_test {

constexpr auto us = KeyboardLayoutKind::us;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

void expectRect(const Rect& actual, const Rect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << "x";
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << "y";
  EXPECT_NEAR(actual.width, expected.width, 1e-9) << "width";
  EXPECT_NEAR(actual.height, expected.height, 1e-9) << "height";
}

LayoutPart part(LayoutPart::Kind kind, Rect frame) { return LayoutPart{*Uuid::random(), std::move(kind), frame}; }

std::vector<std::string> labels(const std::vector<PlacedKey>& keys) {
  std::vector<std::string> result;
  for (const auto& key : keys) result.push_back(key.def.label);
  return result;
}

TEST(LayoutGrid, Fitting) {
  struct Case {
    Size size;
    int columns;
    int rows;
  };
  for (const auto& c : std::vector<Case>{{{100, 100}, 4, 3},
                                         {{500, 200}, 10, 4},
                                         {{-50, nan}, 4, 3},
                                         {{inf, 1e300}, 4, std::numeric_limits<int>::max()}}) {
    const auto grid = LayoutGrid::fitting(c.size);
    EXPECT_EQ(grid.columns(), c.columns) << c.size.width;
    EXPECT_EQ(grid.rows(), c.rows) << c.size.height;
  }
  EXPECT_EQ(LayoutGrid(0, -2), LayoutGrid(1, 1));
}

TEST(LayoutGrid, SnapClampAndFreeSpot) {
  const LayoutGrid grid(10, 4);
  // 2.5 cells round away from zero to 3, not to the even 2.
  expectRect(grid.snap({0.33, 0.1, 0.25, 0.4}, {1, 1}), {0.3, 0, 0.3, 0.5});
  expectRect(grid.snap({0.5, 0.5, 1.2, 0.2}, {1, 1}), {0, 0.5, 1, 0.25});
  expectRect(grid.snap({0.5, 0.5, 0.1, 0.1}, {20, 9}), {0, 0, 1, 1});
  expectRect(grid.snap({nan, inf, nan, -inf}, {1, 1}), {0, 0.75, 0.1, 0.25});

  expectRect(LayoutGrid::clamp({0.9, -0.2, 0.3, 0.1}, {0.2, 0.2}), {0.7, 0, 0.3, 0.2});

  const LayoutGrid small(4, 3);
  const Rect first{0, 0, 0.5, 1.0 / 3};
  expectRect(small.freeSpot({2, 1}, {}), first);
  expectRect(small.freeSpot({2, 1}, {first}), {0.5, 0, 0.5, 1.0 / 3});
  expectRect(small.freeSpot({2, 1}, {first, {0.5, 0, 0.5, 1.0 / 3}}), {0, 1.0 / 3, 0.5, 1.0 / 3});
  expectRect(small.freeSpot({2, 1}, {{0, 0, 1, 1}}), first);
  expectRect(small.freeSpot({9, 9}, {}), {0, 0, 1, 1});
}

TEST(LayoutPart, KindsAndCells) {
  struct Case {
    LayoutPart::Kind kind;
    GridCells minimum;
    GridCells starting;
    bool keys;
    bool points;
  };
  const std::vector<Case> cases{
      {LayoutPart::Key{KeySwap::Nothing{}}, {1, 1}, {1, 1}, true, false},
      {LayoutPart::Arrows{}, {3, 2}, {3, 2}, true, false},
      {LayoutPart::NumberPad{}, {4, 4}, {4, 4}, true, false},
      {LayoutPart::MacbookRow{2}, {6, 1}, {12, 1}, true, false},
      {LayoutPart::Trackpad{false}, {2, 2}, {4, 3}, false, true},
      {LayoutPart::Scroll{ScrollAxis::both}, {2, 2}, {3, 3}, false, true},
      {LayoutPart::Scroll{ScrollAxis::vertical}, {1, 2}, {1, 3}, false, true},
      {LayoutPart::Scroll{ScrollAxis::horizontal}, {2, 1}, {3, 1}, false, true},
      {LayoutPart::Trackball{}, {2, 2}, {3, 3}, false, true},
      {LayoutPart::Stick{}, {1, 1}, {1, 1}, false, true},
      {LayoutPart::Button{MouseButton::right}, {1, 1}, {2, 1}, false, false},
  };
  for (const auto& c : cases) {
    const auto name = wire::caseName(c.kind.value);
    EXPECT_EQ(c.kind.minimumCells(), c.minimum) << name;
    EXPECT_EQ(c.kind.startingCells(), c.starting) << name;
    EXPECT_EQ(c.kind.isKeys(), c.keys) << name;
    EXPECT_EQ(part(c.kind, {}).points(), c.points) << name;
  }

  std::string error;
  EXPECT_FALSE(wire::messageFromJson<LayoutPart::Kind>(*wire::parse(R"({"arrows":{},"stick":{}})"), &error));
  EXPECT_EQ(error, wire::invalidCaseKeys);
  for (const char* bad :
       {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":{"scroll":{"_0":"diagonal"}},"frame":[[0,0],[1,1]]})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":{"button":{"_0":"back"}},"frame":[[0,0],[1,1]]})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":{"trackpad":{}},"frame":[[0,0],[1,1]]})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":{"stick":{}},"frame":[[0,0],[1]]})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":{"stick":{}},"frame":[0,0,1,1]})",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":{"stick":{}}})"}) {
    EXPECT_FALSE(wire::decode<LayoutPart>(bad)) << bad;
  }
  const auto read = wire::decode<LayoutPart>(
      R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","kind":{"macbookRow":{"_0":99}},"frame":[[0.5,0,9],[0.5,0.25],[]],"z":1})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, LayoutPart::Kind(LayoutPart::MacbookRow{99}));
  EXPECT_EQ(read->frame, (Rect{0.5, 0, 0.5, 0.25}));
}

TEST(LayoutPart, RectAndCap) {
  const auto pad = part(LayoutPart::NumberPad{}, {0.1, 0.2, 0.5, 0.8});
  EXPECT_EQ(pad.rect({200, 100}), (Rect{20, 20, 100, 80}));
  EXPECT_EQ(pad.rect({nan, inf}), (Rect{0, 0, 0, 0}));

  EXPECT_EQ(LayoutPart::capped({pad}, 600, 5).height, 285);
  EXPECT_EQ(LayoutPart::capped({pad}, 200, 5).height, 200);
  EXPECT_EQ(LayoutPart::capped({pad}, 0, 5).height, 0);
  EXPECT_EQ(LayoutPart::capped({part(LayoutPart::Trackpad{}, {0, 0, 1, 0.1})}, 600, 5).height, 600);
  // The lowest rows decide: a key 0.5 high beats arrows 0.6 high (0.3 a row).
  const std::vector<LayoutPart> mixed{part(LayoutPart::Key{KeySwap::Nothing{}}, {0, 0, 0.1, 0.5}),
                                      part(LayoutPart::Arrows{}, {0, 0, 0.3, 0.6})};
  const auto capped = LayoutPart::capped(mixed, 1000, 5);
  EXPECT_EQ(capped.height, 190);
  EXPECT_EQ(capped.parts, mixed);
}

TEST(LayoutPart, PlacedAsKeys) {
  const Size sheet{400, 200};
  const auto arrows = KeyboardLayouts::placeParts({part(LayoutPart::Arrows{}, {0, 0, 0.5, 0.5})}, sheet, us);
  EXPECT_EQ(labels(arrows), (std::vector<std::string>{"◀", "▲", "▼", "▶"}));
  ASSERT_EQ(arrows.size(), 4u);
  // 195 × 95 inside the 2.5-point margin: keys 64.33 × 47 with 1-point gaps.
  expectRect(arrows[0].frame, {2.5, 2.5 + 47 + 1, 193.0 / 3, 47});
  expectRect(arrows[1].frame, {2.5 + 193.0 / 3 + 1, 2.5, 193.0 / 3, 47});

  const auto pad = KeyboardLayouts::placeParts({part(LayoutPart::NumberPad{}, {0, 0, 1, 1})}, sheet, us);
  ASSERT_EQ(pad.size(), 15u);
  EXPECT_EQ(pad[0].def, KeyDef("7", 1, KeyAction::Code{26, true}));
  EXPECT_EQ(pad[12].def.label, "0");
  EXPECT_EQ(pad[13].def.label, ".");
  EXPECT_DOUBLE_EQ(pad[12].frame.width, 2 * pad[13].frame.width);
  expectRect(pad[14].frame,
             {2.5 + 3 * (395 - 10) / 4.0 + 10, 2.5 + 3 * (195 - 15) / 4.0 + 15, (395 - 10) / 4.0, (195 - 15) / 4.0});

  const auto key =
      KeyboardLayouts::placeParts({part(LayoutPart::Key{KeySwap::Key{0}}, {0.5, 0.5, 0.25, 0.5})}, sheet, us);
  ASSERT_EQ(key.size(), 1u);
  EXPECT_EQ(key[0], (PlacedKey{KeyDef("A", 1, KeyAction::Code{0, true}), Rect{202.5, 102.5, 95, 95}}));

  for (const auto& none :
       std::vector<LayoutPart>{part(LayoutPart::Trackpad{true}, {0, 0, 1, 1}), part(LayoutPart::Button{}, {0, 0, 1, 1}),
                               part(LayoutPart::Arrows{}, {0, 0, 1, 4.0 / 200})}) {
    EXPECT_TRUE(KeyboardLayouts::placeParts({none}, sheet, us).empty()) << wire::caseName(none.kind.value);
  }
  EXPECT_TRUE(KeyboardLayouts::placeParts({part(LayoutPart::NumberPad{}, {0, 0, 1, 1})}, {nan, 200}, us).empty());

  const auto functionRow = KeyboardLayouts::placeParts({part(LayoutPart::MacbookRow{-3}, {0, 0, 1, 0.25})}, sheet, us);
  EXPECT_EQ(functionRow.size(), KeyboardLayouts::rows(us)[0].size());
  EXPECT_EQ(functionRow.front().def.label, "esc");
  EXPECT_NEAR(functionRow.back().frame.maxX(), 397.5, 1e-9);

  const auto bottom = KeyboardLayouts::placeParts({part(LayoutPart::MacbookRow{99}, {0, 0, 1, 0.25})}, sheet, us);
  const auto bottomLabels = labels(bottom);
  ASSERT_EQ(bottomLabels.size(), KeyboardLayouts::rows(us)[5].size() + 3);
  EXPECT_EQ(std::vector<std::string>(bottomLabels.end() - 4, bottomLabels.end()),
            (std::vector<std::string>{"◀", "▲", "▼", "▶"}));
  EXPECT_NEAR(bottom.back().frame.maxX(), 397.5, 1e-9);

  // Parts in order, and keys within a part in order.
  const auto both = KeyboardLayouts::placeParts(
      {part(LayoutPart::Key{KeySwap::Nothing{}}, {0, 0, 0.25, 0.25}), part(LayoutPart::Arrows{}, {0, 0.5, 0.5, 0.5})},
      sheet, us);
  EXPECT_EQ(labels(both), (std::vector<std::string>{"", "◀", "▲", "▼", "▶"}));
}

TEST(LayoutPart, CrampedRowsGiveKeysOfNoSizeRatherThanNegativeOnes) {
  // Each part is 20 points inside its margin across one of its sides: too
  // little for the 5-point gaps between its keys or rows.
  struct Case {
    const char* what;
    LayoutPart::Kind kind;
    Size sheet;
    size_t keys;
  };
  const Case cases[] = {
      {"a MacBook row 20 points wide", LayoutPart::MacbookRow{1}, {25, 200}, KeyboardLayouts::rows(us)[1].size()},
      {"the bottom row with its arrows", LayoutPart::MacbookRow{5}, {25, 200}, KeyboardLayouts::rows(us)[5].size() + 3},
      {"a number pad 20 points wide", LayoutPart::NumberPad{}, {25, 200}, 15},
      {"a number pad 10 points high", LayoutPart::NumberPad{}, {400, 15}, 15},
  };
  for (const auto& c : cases) {
    const auto keys = KeyboardLayouts::placeParts({part(c.kind, {0, 0, 1, 1})}, c.sheet, us);
    EXPECT_EQ(keys.size(), c.keys) << c.what;
    for (const auto& key : keys) {
      EXPECT_GE(key.frame.width, 0) << c.what << ": " << key.def.label;
      EXPECT_GE(key.frame.height, 0) << c.what << ": " << key.def.label;
    }
  }
}

TEST(PanelGeometry, CustomSheet) {
  PanelLayout layout;
  layout.keyboard = {10, 300, 380, 200};
  layout.modeButton = {20, 540, 44, 44};
  layout.settingsButton = {330, 540, 44, 44};
  const auto sheet = PanelGeometry::customSheet(layout, {400, 600});
  EXPECT_EQ(sheet.sheet, (Rect{10, 300, 380, 292}));
  EXPECT_EQ(sheet.reserved, (std::vector<Rect>{{4, 234, 56, 56}, {314, 234, 56, 56}}));
  EXPECT_EQ(PanelGeometry::customSheet(layout, {400, 250}).sheet.height, 0);
}

TEST(LayoutPart, Clear) {
  const auto cleared = [](Rect frame, std::vector<Rect> areas) {
    const auto original = part(LayoutPart::Stick{}, frame);
    const auto result = LayoutPart::clear({original}, areas);
    EXPECT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].id, original.id);
    EXPECT_EQ(result[0].kind, original.kind);
    return result[0].frame;
  };
  EXPECT_TRUE(LayoutPart::clear({}, {{0, 0, 1, 1}}).empty());
  expectRect(cleared({0, 0, 0.5, 0.5}, {}), {0, 0, 0.5, 0.5});
  expectRect(cleared({0, 0, 0.5, 0.5}, {{0.6, 0.6, 0.2, 0.2}, {0.5, 0, 0.5, 1}}), {0, 0, 0.5, 0.5});
  expectRect(cleared({0.2, 0.2, 0.1, 0.1}, {{0, 0, 1, 1}}), {0.2, 0.2, 0.1, 0.1});
  expectRect(cleared({0, 0, 0.5, 0.5}, {{0.4, 0, 0.6, 1}}), {0, 0, 0.4, 0.5});
  expectRect(cleared({0, 0, 1, 0.25}, {{0.25, 0, 0.5, 0.25}}), {0, 0, 0.25, 0.25});
  expectRect(cleared({0, 0, 0.5, 0.5}, {{0.4996, 0, 0.5, 1}}), {0, 0, 0.5, 0.5});
  // The second area cuts what the first left: right strip first, then its lower part.
  expectRect(cleared({0, 0, 1, 1}, {{0, 0, 0.4, 1}, {0.4, 0, 0.6, 0.3}}), {0.4, 0.3, 0.6, 0.7});
}

}  // namespace layout_part_test
}  // namespace tavrin
