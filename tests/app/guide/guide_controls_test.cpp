#include "app/guide/guide_controls.h"

#include <gtest/gtest.h>

#include "app/look/appearance.h"

namespace qel::app {
namespace guide_controls_test {

using Role = GuideColor::Role;
constexpr AppearanceMatch matches[] = {AppearanceMatch::light, AppearanceMatch::dark, AppearanceMatch::none};

TEST(GuideControlsTest, ButtonLooks) {
  for (const auto match : matches) {
    EXPECT_EQ(GuideButtonStyle::look(GuideButtonStyle::Kind::primary, match),
              (GuideButtonStyle::Look{true, GuideColor::ink, GuideColor::yamabuki}));
    EXPECT_EQ(GuideButtonStyle::look(GuideButtonStyle::Kind::second, match),
              (GuideButtonStyle::Look{false, GuideColor::of(Role::secondText, match),
                                      GuideColor::of(Role::secondFill, match)}));
    EXPECT_EQ(GuideButtonStyle::look(GuideButtonStyle::Kind::plain, match),
              (GuideButtonStyle::Look{false, GuideColor::of(Role::body, match), std::nullopt}));
  }
  EXPECT_EQ(GuideButtonStyle::opacity(true), 0.75);
  EXPECT_EQ(GuideButtonStyle::opacity(false), 1.0);
}

TEST(GuideControlsTest, SwitchSlidesItsKnobAcrossAndFadesItsTrack) {
  using Switch = GuideSwitchStyle;
  EXPECT_NEAR(Switch::travel, 14.6, 1e-9);
  EXPECT_NEAR(Switch::knob + 2 * Switch::knobPadding, Switch::height, 1e-9);
  EXPECT_NEAR(Switch::knobX(true, 0), 2.1, 1e-9);
  EXPECT_NEAR(Switch::knobX(true, 0.15), 2.1 + 14.6 / 2, 1e-6);
  EXPECT_NEAR(Switch::knobX(true, 0.3), 16.7, 1e-9);
  EXPECT_NEAR(Switch::knobX(true, 5), 16.7, 1e-9);
  EXPECT_NEAR(Switch::knobX(false, 0), 16.7, 1e-9);
  EXPECT_NEAR(Switch::knobX(false, 0.3), 2.1, 1e-9);
  // Eased: slow at the start.
  EXPECT_LT(Switch::knobX(true, 0.03) - 2.1, 14.6 * 0.1);
  for (const auto match : matches) {
    EXPECT_EQ(Switch::track(Switch::onShare(true, 0.3), match), Switch::restingTrack(true, match));
    EXPECT_EQ(Switch::track(Switch::onShare(false, 0.3), match), Switch::restingTrack(false, match));
  }
  EXPECT_EQ(Switch::accessibleValue(true), "オン");
  EXPECT_EQ(Switch::accessibleValue(false), "オフ");
}

// The palette's tracks are faint on a card (the light green about 2:1, the
// greys about 1.5:1), and the dark green leaves the white knob at 2:1: at
// rest each track stands out from the cards and the page and the knob from
// it, and keeps its hue.
TEST(GuideControlsTest, ASwitchAtRestShowsItsStateOnTheCardAndThePage) {
  using Switch = GuideSwitchStyle;
  for (const auto match : matches) {
    for (const bool on : {true, false}) {
      const Colour track = Switch::restingTrack(on, match);
      const auto where = ::testing::Message() << (on ? "on" : "off") << " in look " << int(match);
      for (const auto ground : {Role::card, Role::ground})
        EXPECT_GE(contrastRatio(track, GuideColor::of(ground, match)), controlContrast) << where;
      EXPECT_GE(contrastRatio(Switch::knobColour, track), controlContrast) << where;
      const Colour palette = GuideColor::of(on ? Role::switchOn : Role::switchOff, match);
      // Moved toward black or white only: the channels keep their order.
      EXPECT_EQ(palette.green >= palette.red, track.green >= track.red) << where;
      EXPECT_EQ(palette.green >= palette.blue, track.green >= track.blue) << where;
    }
  }
}

TEST(GuideControlsTest, BadgeAndTile) {
  for (const auto match : matches) {
    const auto done = StatusBadge::look(true, match);
    EXPECT_EQ(done.fill, GuideColor::of(Role::okFill, match));
    EXPECT_TRUE(done.check);
    EXPECT_EQ(StatusBadge::look(false, match),
              (StatusBadge::Look{GuideColor::of(Role::waitText, match), GuideColor::of(Role::waitFill, match), false}));
    // Both badges' texts read on their fills; the done one's green (about
    // 2.9:1 on its fill in light) darkened only as far as it must be.
    for (const bool ok : {true, false}) {
      const auto look = StatusBadge::look(ok, match);
      EXPECT_GE(contrastRatio(look.content, look.fill), textContrast) << ok << " in look " << int(match);
    }
  }
  const auto light = StatusBadge::look(true, AppearanceMatch::light);
  EXPECT_LT(contrastRatio(light.content, light.fill), textContrast + 0.6);
  // The dark look's green reads already and stays as the palette has it.
  EXPECT_EQ(StatusBadge::look(true, AppearanceMatch::dark).content,
            GuideColor::of(Role::okText, AppearanceMatch::dark));
  const auto check = StatusBadge::checkPoints(16);
  EXPECT_EQ(check[0], (MarkPoint{3.5, 8.5}));
  EXPECT_EQ(check[2], (MarkPoint{12.5, 4.5}));
  EXPECT_NEAR(TailscaleDots::cell, 7.28, 1e-9);
  std::string pattern;
  for (int cell = 0; cell < 9; ++cell) pattern += TailscaleDots::lit(cell) ? '#' : '.';
  EXPECT_EQ(pattern, ".#.###.#.");
}

}  // namespace guide_controls_test
}  // namespace qel::app
