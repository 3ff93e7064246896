#include "app/guide/guide_controls.h"

#include <algorithm>

#include "app/look/appearance.h"

namespace qel::app {

using Role = GuideColor::Role;

GuideButtonStyle::Look GuideButtonStyle::look(Kind kind, AppearanceMatch match) {
  switch (kind) {
    case Kind::primary:
      return {true, GuideColor::ink, GuideColor::yamabuki};
    case Kind::second:
      return {false, GuideColor::of(Role::secondText, match), GuideColor::of(Role::secondFill, match)};
    case Kind::plain:
      return {false, GuideColor::of(Role::body, match), std::nullopt};
  }
  return {false, GuideColor::of(Role::body, match), std::nullopt};
}

namespace {

// How far a change to `on` has gone, eased, `seconds` into it.
double progress(bool on, double seconds) {
  const double eased = TimingCurve::easeInOut().value(std::clamp(seconds / GuideSwitchStyle::duration, 0.0, 1.0));
  return on ? eased : 1 - eased;
}

uint8_t mix(uint8_t from, uint8_t to, double share) {
  return static_cast<uint8_t>(std::clamp(from + (to - from) * share + 0.5, 0.0, 255.0));
}

}  // namespace

double GuideSwitchStyle::knobX(bool on, double seconds) { return knobPadding + travel * progress(on, seconds); }

double GuideSwitchStyle::onShare(bool on, double seconds) { return progress(on, seconds); }

Colour GuideSwitchStyle::restingTrack(bool on, AppearanceMatch match) {
  Colour track = GuideColor::of(on ? Role::switchOn : Role::switchOff, match);
  for (const Role ground : {Role::card, Role::ground}) track = standingOut(track, GuideColor::of(ground, match));
  return standingOut(track, knobColour);
}

Colour GuideSwitchStyle::track(double onShare, AppearanceMatch match) {
  const auto off = restingTrack(false, match);
  const auto on = restingTrack(true, match);
  return {mix(off.red, on.red, onShare), mix(off.green, on.green, onShare), mix(off.blue, on.blue, onShare)};
}

std::array<MarkPoint, 3> StatusBadge::checkPoints(double side) {
  const double s = side / 16;
  return {{{3.5 * s, 8.5 * s}, {6.5 * s, 11.5 * s}, {12.5 * s, 4.5 * s}}};
}

StatusBadge::Look StatusBadge::look(bool ok, AppearanceMatch match) {
  if (ok) {
    // The light green on its pale fill is under 3:1, its check mark faint:
    // both darkened just enough to be read.
    const Colour fill = GuideColor::of(Role::okFill, match);
    return {standingOut(GuideColor::of(Role::okText, match), fill, textContrast), fill, true};
  }
  return {GuideColor::of(Role::waitText, match), GuideColor::of(Role::waitFill, match), false};
}

}  // namespace qel::app
