#include "app/guide/guide_color.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::app {
namespace guide_color_test {

Colour hex(const char* text) { return GuideColor::rgb(static_cast<uint32_t>(std::stoul(text, nullptr, 16))); }

TEST(GuideColorTest, EveryPairInEachLook) {
  struct Expected {
    const char* name;
    const char* light;
    const char* dark;
  };
  const Expected expected[] = {
      {"ground", "FFF8F0", "17191F"},     {"heading", "17191F", "FFF8F0"},    {"body", "5A5A60", "BDB8B1"},
      {"secondFill", "EFE6D8", "2E3139"}, {"secondText", "17191F", "FFF8F0"}, {"waitFill", "F1E9DD", "262930"},
      {"waitText", "5A5A60", "BDB8B1"},   {"okFill", "E3F2E8", "1C3325"},     {"okText", "2E9E5B", "4CC27F"},
      {"dotOn", "17191F", "FFF8F0"},      {"dotOff", "969087", "62656B"},     {"card", "FFFFFF", "23262E"},
      {"cardText", "17191F", "FFF8F0"},   {"cardSmall", "888888", "8E8A85"},  {"switchOff", "D9D2C6", "4A4D55"},
      {"switchOn", "34C759", "30D158"},   {"tsDot", "C9C3B8", "55585F"},      {"tsDotOn", "17191F", "FFF8F0"},
      {"menuBar", "ECECEC", "2E2F33"},    {"menuGlyph", "222222", "F2F2F2"},  {"pointer", "17191F", "FFF8F0"},
  };
  ASSERT_EQ(std::size(expected), GuideColor::pairs.size());
  for (size_t i = 0; i < GuideColor::pairs.size(); ++i) {
    const auto& pair = GuideColor::pairs[i];
    const auto role = static_cast<GuideColor::Role>(i);
    EXPECT_EQ(pair.role, role) << i;
    EXPECT_EQ(pair.name, expected[i].name) << i;
    EXPECT_EQ(GuideColor::of(role, AppearanceMatch::light), hex(expected[i].light)) << pair.name;
    EXPECT_EQ(GuideColor::of(role, AppearanceMatch::dark), hex(expected[i].dark)) << pair.name;
    EXPECT_EQ(GuideColor::of(role, AppearanceMatch::none), hex(expected[i].light)) << pair.name;
  }
  EXPECT_EQ(GuideColor::rgb(0x2E9E5B), (Colour{46, 158, 91}));
}

TEST(GuideColorTest, FixedColoursAreTheSameInBothLooks) {
  EXPECT_EQ(GuideColor::paper, hex("FFF8F0"));
  EXPECT_EQ(GuideColor::ink, hex("17191F"));
  EXPECT_EQ(GuideColor::yamabuki, hex("F4B63F"));
  // The ground of the light look is paper, the dark look's is ink.
  EXPECT_EQ(GuideColor::of(GuideColor::Role::ground, AppearanceMatch::light), GuideColor::paper);
  EXPECT_EQ(GuideColor::of(GuideColor::Role::ground, AppearanceMatch::dark), GuideColor::ink);
}

}  // namespace guide_color_test
}  // namespace qel::app
