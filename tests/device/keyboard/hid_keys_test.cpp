#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "device/keyboard/hid_keys.h"
#include "device/keyboard/solo_command_tap.h"

namespace tavrin {
namespace hid_keys_test {

TEST(HIDKeys, UsagesToMacCodes) {
  EXPECT_EQ(HIDKeys::table().size(), 90u);
  struct Case {
    int usage;
    std::optional<uint16_t> code;
  };
  for (const Case c : {Case{4, 0},
                       Case{29, 6},
                       Case{39, 29},
                       Case{58, 122},
                       Case{69, 111},
                       Case{40, 36},
                       Case{44, 49},
                       Case{49, 42},
                       Case{50, 42},
                       Case{57, 57},
                       Case{79, 124},
                       Case{82, 126},
                       Case{88, 76},
                       Case{100, 10},
                       Case{135, 94},
                       Case{137, 93},
                       Case{144, 104},
                       Case{145, 102},
                       Case{224, 59},
                       Case{227, 55},
                       Case{228, 62},
                       Case{231, 54},
                       Case{3, std::nullopt},
                       Case{232, std::nullopt},
                       Case{70, std::nullopt},
                       Case{-1, std::nullopt}}) {
    EXPECT_EQ(HIDKeys::macKeyCode(c.usage), c.code) << c.usage;
  }
  // Only the two backslash usages share a code.
  std::multiset<uint16_t> codes;
  for (const auto& [usage, code] : HIDKeys::table()) codes.insert(code);
  for (const auto code : codes) EXPECT_EQ(codes.count(code), code == 42 ? 2u : 1u) << code;
}

TEST(SoloCommandTap, LoneCommandTaps) {
  struct Event {
    bool down;
    uint16_t code;
    double at;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    // What each key-up gives, in order.
    std::vector<std::optional<uint16_t>> ups;
  };
  constexpr uint16_t left = 55, right = 54, c = 8, a = 0;
  const Case cases[] = {
      {"left command within 0.6 s", {{true, left, 5.0}, {false, left, 5.6}}, {102}},
      {"left command held too long", {{true, left, 5.0}, {false, left, 5.61}}, {std::nullopt}},
      {"right command", {{true, right, 1.0}, {false, right, 1.3}}, {104}},
      {"exactly 0.6 s still counts", {{true, right, 0.25}, {false, right, 0.85}}, {104}},
      {"a key pressed between cancels",
       {{true, left, 1.0}, {true, c, 1.1}, {false, c, 1.2}, {false, left, 1.3}},
       {std::nullopt, std::nullopt}},
      {"both command keys cancel",
       {{true, left, 1.0}, {true, right, 1.1}, {false, right, 1.2}, {false, left, 1.3}},
       {std::nullopt, std::nullopt}},
      {"another key's up leaves the candidate",
       {{true, a, 0.9}, {true, left, 1.0}, {false, a, 1.1}, {false, left, 1.5}},
       {std::nullopt, 102}},
      {"an up without a down", {{false, left, 1.0}}, {std::nullopt}},
      {"the candidate ends with its up",
       {{true, left, 1.0}, {false, left, 1.1}, {false, left, 1.2}},
       {102, std::nullopt}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SoloCommandTap tap;
    std::vector<std::optional<uint16_t>> ups;
    for (const auto& event : test.events) {
      if (event.down) {
        tap.keyDown(event.code, event.at);
      } else {
        ups.push_back(tap.keyUp(event.code, event.at));
      }
    }
    EXPECT_EQ(ups, test.ups);
  }
}

}  // namespace hid_keys_test
}  // namespace tavrin
