#include "app/look/appearance.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/palette_darkness.h"

namespace qel::app {

int lightness(Colour colour) {
  const int high = std::max({colour.red, colour.green, colour.blue});
  const int low = std::min({colour.red, colour.green, colour.blue});
  return (high + low) / 2;
}

Appearance appearanceFor(AppearanceChoice choice, Colour window, std::optional<Colour> text) {
  switch (choice) {
    case AppearanceChoice::light:
      return Appearance::light;
    case AppearanceChoice::dark:
      return Appearance::dark;
    case AppearanceChoice::system:
      break;
  }
  const std::optional<int> textLightness = text ? std::optional(lightness(*text)) : std::nullopt;
  return tavrin::darkPalette(lightness(window), textLightness) ? Appearance::dark : Appearance::light;
}

double contrastRatio(Colour one, Colour other) {
  const auto luminance = [](Colour colour) {
    const auto linear = [](uint8_t channel) {
      const double c = channel / 255.0;
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
  };
  const double a = luminance(one), b = luminance(other);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

Colour standingOut(Colour colour, Colour ground, double ratio) {
  if (contrastRatio(colour, ground) >= ratio) return colour;
  const bool darker = contrastRatio(ground, {0, 0, 0}) > contrastRatio(ground, {255, 255, 255});
  const auto mix = [](uint8_t from, uint8_t to, double share) {
    return static_cast<uint8_t>(std::lround(from + (to - from) * share));
  };
  const uint8_t target = darker ? 0 : 255;
  for (int step = 1; step <= 20; ++step) {
    const double share = step / 20.0;
    const Colour moved{mix(colour.red, target, share), mix(colour.green, target, share),
                       mix(colour.blue, target, share)};
    if (contrastRatio(moved, ground) >= ratio) return moved;
  }
  return {target, target, target};
}

Colour readableOnEvery(Colour colour, std::span<const Colour> grounds, double ratio) {
  const auto reads = [&](Colour candidate) {
    return std::all_of(grounds.begin(), grounds.end(),
                       [&](Colour ground) { return contrastRatio(candidate, ground) >= ratio; });
  };
  if (reads(colour)) return colour;
  // Toward white over dark shades, toward black over light ones, judged by
  // the shade it reads least on; in fine steps, so that a colour the look
  // chose for its hue keeps as much of it as the shades allow.
  const Colour* least = &grounds.front();
  for (const auto& ground : grounds)
    if (contrastRatio(colour, ground) < contrastRatio(colour, *least)) least = &ground;
  const bool lightGround = contrastRatio(*least, {0, 0, 0}) > contrastRatio(*least, {255, 255, 255});
  const uint8_t target = lightGround ? 0 : 255;
  const auto mix = [](uint8_t from, uint8_t to, double share) {
    return static_cast<uint8_t>(std::lround(from + (to - from) * share));
  };
  constexpr int steps = 200;
  for (int step = 1; step <= steps; ++step) {
    const double share = double(step) / steps;
    const Colour moved{mix(colour.red, target, share), mix(colour.green, target, share),
                       mix(colour.blue, target, share)};
    if (reads(moved)) return moved;
  }
  return {target, target, target};
}

Colour fillUnder(Colour title, Colour fill, double ratio) { return standingOut(fill, title, ratio); }

Colour over(RoleColour colour, Colour ground) {
  const double share = std::clamp(colour.opacity, 0.0, 1.0);
  const auto mix = [share](uint8_t top, uint8_t under) {
    return static_cast<uint8_t>(std::lround(under + (top - under) * share));
  };
  return {mix(colour.colour.red, ground.red), mix(colour.colour.green, ground.green),
          mix(colour.colour.blue, ground.blue)};
}

Colour readableOn(RoleColour colour, Colour ground, double ratio) {
  return standingOut(over(colour, ground), ground, ratio);
}

ControlColours ControlColours::on(Colour ground, Colour accent) {
  ControlColours colours;
  colours.chosen = standingOut(accent, ground);
  const Colour white{255, 255, 255}, ink{0, 0, 0};
  // A segment's title is a text: white where it reads at textContrast, else
  // whichever of the two reads better.
  colours.onChosen = contrastRatio(white, colours.chosen) >= textContrast ||
                             contrastRatio(white, colours.chosen) >= contrastRatio(ink, colours.chosen)
                         ? white
                         : ink;
  colours.knob = white;
  // Grey, far enough from the ground to be seen and from the white knob
  // on it to be told apart.
  const bool darkGround = contrastRatio(ground, white) > contrastRatio(ground, ink);
  colours.off = standingOut(darkGround ? Colour{128, 128, 134} : Colour{142, 142, 147}, ground);
  return colours;
}

Colour buttonFace(Appearance appearance) {
  return appearance == Appearance::dark ? Colour{60, 60, 63} : Colour{250, 250, 250};
}

Colour destructiveTitle(Appearance appearance) {
  // A pale red on the dark grey: the light appearance's deep red is faint
  // there. Either is moved further where the face it lies on asks for it.
  return appearance == Appearance::dark ? Colour{255, 155, 148} : Colour{190, 30, 30};
}

LookColours LookColours::of(Appearance appearance) {
  if (appearance == Appearance::dark) return {appearance, {255, 255, 255}, {42, 42, 44}};
  return {appearance, {0, 0, 0}, {240, 240, 240}};
}

LookColours LookColours::of(Appearance appearance, Colour text, Colour window) { return {appearance, text, window}; }

Colour LookColours::textOn(ColourRole role, Colour ground, double ratio) const {
  return readableOn(this->role(role), ground, ratio);
}

Colour LookColours::symbolOn(ColourRole role, Colour ground) const {
  return readableOn(this->role(role), ground, controlContrast);
}

RoleColour LookColours::role(ColourRole role) const {
  // The fainter texts are the text colour with less of it showing, so they
  // follow whatever text colour the desktop gives.
  const bool dark = appearance == Appearance::dark;
  switch (role) {
    case ColourRole::primary:
      return {text, 1.0};
    case ColourRole::secondary:
      return {text, 0.50};
    case ColourRole::tertiary:
      return {text, 0.26};
    case ColourRole::quaternary:
      return {text, 0.10};
    case ColourRole::accent:
      return {dark ? Colour{10, 132, 255} : Colour{0, 122, 255}, 1.0};
    case ColourRole::green:
      return {dark ? Colour{48, 209, 88} : Colour{52, 199, 89}, 1.0};
    case ColourRole::windowBackground:
      return {window, 1.0};
    case ColourRole::yamabuki:
      return {yamabuki, 1.0};
  }
  return {text, 1.0};
}

}  // namespace qel::app
