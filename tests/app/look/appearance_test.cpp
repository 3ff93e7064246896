// The look's plain rules: which appearance a palette has, the colour roles
// and the text sizes.
#include "app/look/appearance.h"

#include <gtest/gtest.h>

namespace qel::app {
namespace appearance_test {

TEST(AppearanceTest, FollowsThePalettesLightnessUnlessForced) {
  const Colour white{255, 255, 255}, black{0, 0, 0}, grey{128, 128, 128};
  struct Case {
    AppearanceChoice choice;
    Colour window;
    std::optional<Colour> text;
    Appearance expected;
  };
  const Case cases[] = {
      {AppearanceChoice::system, {240, 240, 240}, black, Appearance::light},
      {AppearanceChoice::system, {42, 42, 44}, white, Appearance::dark},
      // A mid-grey ground: the text decides.
      {AppearanceChoice::system, grey, white, Appearance::dark},
      {AppearanceChoice::system, grey, black, Appearance::light},
      // No text, or one as light as the ground: the ground alone.
      {AppearanceChoice::system, {30, 30, 30}, std::nullopt, Appearance::dark},
      {AppearanceChoice::system, {200, 200, 200}, Colour{200, 200, 200}, Appearance::light},
      // Lightness is the mean of the largest and smallest channel: a pure
      // blue ground is at 127, dark.
      {AppearanceChoice::system, {0, 0, 255}, std::nullopt, Appearance::dark},
      {AppearanceChoice::light, {20, 20, 20}, white, Appearance::light},
      {AppearanceChoice::dark, {250, 250, 250}, black, Appearance::dark},
  };
  for (const auto& c : cases)
    EXPECT_EQ(appearanceFor(c.choice, c.window, c.text), c.expected)
        << int(c.window.red) << "," << int(c.window.green) << "," << int(c.window.blue);
}

TEST(AppearanceTest, TheFainterTextsAreTheTextColourWithLessShowing) {
  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    const auto look = LookColours::of(appearance, {10, 20, 30}, {200, 210, 220});
    EXPECT_EQ(look.role(ColourRole::primary), (RoleColour{{10, 20, 30}, 1.0}));
    EXPECT_EQ(look.role(ColourRole::secondary), (RoleColour{{10, 20, 30}, 0.50}));
    EXPECT_EQ(look.role(ColourRole::tertiary), (RoleColour{{10, 20, 30}, 0.26}));
    EXPECT_EQ(look.role(ColourRole::quaternary), (RoleColour{{10, 20, 30}, 0.10}));
    EXPECT_EQ(look.role(ColourRole::windowBackground), (RoleColour{{200, 210, 220}, 1.0}));
    EXPECT_EQ(look.role(ColourRole::yamabuki), (RoleColour{{0xF4, 0xB6, 0x3F}, 1.0}));
    // The fills of the rows scale a role's opacity.
    EXPECT_DOUBLE_EQ(look.role(ColourRole::accent).at(0.12).opacity, 0.12);
  }
  // The look's own colours are readable on their own ground.
  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    const auto look = LookColours::of(appearance);
    EXPECT_EQ(appearanceFor(AppearanceChoice::system, look.window, look.text), appearance);
  }
}

TEST(AppearanceTest, TextSizesArePixels) {
  EXPECT_EQ(pixelsOf(TextStyle::body), 13);
  EXPECT_EQ(pixelsOf(TextStyle::callout), 12);
  EXPECT_EQ(pixelsOf(TextStyle::caption), 10);
  EXPECT_EQ(pixelsOf(TextStyle::title3), 15);
}

TEST(AppearanceTest, ADestructiveTitleIsReadableOnItsButtonAndGround) {
  // The measure itself: black on white, and a colour on itself.
  EXPECT_NEAR(contrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 0.01);
  EXPECT_NEAR(contrastRatio({60, 60, 63}, {60, 60, 63}), 1.0, 1e-9);
  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    const auto red = destructiveTitle(appearance);
    EXPECT_GE(contrastRatio(red, buttonFace(appearance)), 4.5) << int(appearance);
    EXPECT_GE(contrastRatio(red, LookColours::of(appearance).window), 4.5) << int(appearance);
    EXPECT_GT(red.red, red.green + 80) << "still a red";
  }
  // The red it had: faint on the dark appearance's button.
  EXPECT_LT(contrastRatio({0xE5, 0x39, 0x35}, buttonFace(Appearance::dark)), 3.0);
}

}  // namespace appearance_test
}  // namespace qel::app
