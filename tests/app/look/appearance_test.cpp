// The look's plain rules: which appearance a palette has, the colour roles
// and the text sizes.
#include "app/look/appearance.h"

#include <gtest/gtest.h>

#include <vector>

#include <algorithm>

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

// Every text role reads on every ground a window draws it on, whatever
// text colour the palette gave: the look's own, a desktop's dark scheme, a
// palette whose text is as faint as its ground. A fainter role stays
// fainter where the ground leaves it room.
TEST(AppearanceTest, EveryTextRoleReadsOnItsGround) {
  struct Look {
    const char* name;
    LookColours colours;
  };
  const Look looks[] = {
      {"light", LookColours::of(Appearance::light)},
      {"dark", LookColours::of(Appearance::dark)},
      {"desktop dark", LookColours::of(Appearance::dark, {252, 252, 252}, {42, 46, 50})},
      {"desktop light", LookColours::of(Appearance::light, {35, 38, 41}, {239, 240, 241})},
      {"faint text", LookColours::of(Appearance::dark, {70, 70, 74}, {42, 42, 44})},
  };
  const Colour grounds[] = {{240, 240, 240}, {255, 255, 255}, {246, 246, 246}, {42, 42, 44},
                            {30, 30, 32},    {27, 30, 32},    {255, 248, 240}, {118, 118, 118}};
  for (const auto& look : looks) {
    for (const Colour ground : grounds) {
      for (const auto role : {ColourRole::primary, ColourRole::secondary, ColourRole::tertiary}) {
        const auto where = ::testing::Message() << look.name << " role " << int(role) << " on " << int(ground.red)
                                                << "," << int(ground.green) << "," << int(ground.blue);
        EXPECT_GE(contrastRatio(look.colours.textOn(role, ground), ground), textContrast) << where;
        // As far as the ground allows: a mid grey reaches 4.6 at best.
        const double best = std::max(contrastRatio({0, 0, 0}, ground), contrastRatio({255, 255, 255}, ground));
        EXPECT_GE(contrastRatio(look.colours.textOn(role, ground, smallTextContrast), ground),
                  std::min(smallTextContrast, best) - 1e-9)
            << where;
      }
    }
  }
  // Laid over its ground, half a black is a mid grey; on white the
  // secondary text stays lighter than the primary one.
  EXPECT_EQ(over({{0, 0, 0}, 0.5}, {255, 255, 255}), (Colour{128, 128, 128}));
  const auto light = LookColours::of(Appearance::light);
  EXPECT_GT(lightness(light.textOn(ColourRole::secondary, {255, 255, 255})),
            lightness(light.textOn(ColourRole::primary, {255, 255, 255})));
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

// On a style's gradient the red reads on its lightest shade (dark) or its
// darkest (light), moved no further than that asks; it keeps its hue.
TEST(AppearanceTest, ATitleOnAGradientReadsOnEveryShadeMovedAsLittleAsItTakes) {
  const struct {
    Colour title;
    std::vector<Colour> shades;
  } cases[] = {
      {destructiveTitle(Appearance::dark), {{74, 74, 77}, {81, 81, 84}, {88, 88, 91}}},
      {destructiveTitle(Appearance::light), {{255, 255, 255}, {160, 160, 160}, {200, 200, 200}}},
  };
  for (const auto& c : cases) {
    const Colour moved = readableOnEvery(c.title, c.shades);
    double least = 21;
    for (const auto& shade : c.shades) least = std::min(least, contrastRatio(moved, shade));
    EXPECT_GE(least, textContrast);
    // Half a step of the search less would not read.
    EXPECT_LT(least, textContrast + 0.15) << "moved too far";
    EXPECT_GT(moved.red, moved.green + 40) << "still a red";
  }
  // Already read: unchanged; no shade at all: unchanged.
  const std::vector<Colour> dark{{27, 30, 32}, {49, 54, 59}};
  EXPECT_EQ(readableOnEvery({255, 155, 148}, dark), (Colour{255, 155, 148}));
  EXPECT_EQ(readableOnEvery({255, 155, 148}, {}), (Colour{255, 155, 148}));
}

TEST(AppearanceTest, ControlsShowTheirStateOnAnyGround) {
  // The look's grounds, the settings' cards and a few a desktop may give.
  const Colour grounds[] = {{240, 240, 240}, {42, 42, 44}, {255, 255, 255}, {44, 44, 46}, {30, 30, 32},
                            {246, 246, 246}, {0, 43, 54},  {200, 200, 190}, {90, 90, 96}};
  const Colour accents[] = {{0, 122, 255}, {10, 132, 255}, {120, 200, 255}, {61, 174, 233}, {255, 214, 10}};
  for (const Colour ground : grounds) {
    for (const Colour accent : accents) {
      const auto colours = ControlColours::on(ground, accent);
      const auto where = ::testing::Message() << int(ground.red) << "," << int(ground.green) << "," << int(ground.blue)
                                              << " accent " << int(accent.red) << "," << int(accent.green);
      EXPECT_GE(contrastRatio(colours.chosen, ground), controlContrast) << where;
      EXPECT_GE(contrastRatio(colours.onChosen, colours.chosen), textContrast) << where;
      EXPECT_GE(contrastRatio(colours.off, ground), controlContrast) << where;
    }
  }
  // A colour that reaches the contrast already is left as it is; one that
  // does not moves away from the ground, no further than it must.
  EXPECT_EQ(standingOut({0, 0, 0}, {255, 255, 255}), (Colour{0, 0, 0}));
  const Colour faint = standingOut({200, 200, 200}, {255, 255, 255});
  EXPECT_GE(contrastRatio(faint, {255, 255, 255}), controlContrast);
  EXPECT_LT(contrastRatio(faint, {255, 255, 255}), controlContrast + 0.6);
  EXPECT_GT(lightness(standingOut({60, 60, 60}, {30, 30, 30})), 60);
}

// A chosen row's white title on the selection colour: the desktops' light
// blues and the look's own accent read under 4.5:1 and darken, no further
// than they must, keeping their hue; a deep one stays as it is.
TEST(AppearanceTest, AFillUnderAWhiteTitleDarkensJustEnoughForItToRead) {
  const Colour white{255, 255, 255};
  struct Case {
    const char* name;
    Colour fill;
    bool moves;
  };
  const Case cases[] = {
      {"desktop selection", {61, 174, 233}, true}, {"toolkit's own selection", {48, 140, 198}, true},
      {"look's accent", {0, 122, 255}, true},      {"look's dark accent", {10, 132, 255}, true},
      {"a deep blue", {0, 80, 160}, false},
  };
  for (const auto& c : cases) {
    const Colour fill = fillUnder(white, c.fill);
    EXPECT_GE(contrastRatio(white, fill), textContrast) << c.name;
    EXPECT_EQ(fill != c.fill, c.moves) << c.name;
    if (!c.moves) continue;
    EXPECT_LT(contrastRatio(white, c.fill), textContrast) << c.name;
    EXPECT_LT(contrastRatio(white, fill), textContrast + 0.5) << c.name << ": darker than it must be";
    EXPECT_GT(fill.blue, std::max(fill.red, fill.green)) << c.name << ": no longer a blue";
  }
}

}  // namespace appearance_test
}  // namespace qel::app
