#include "app/look/appearance.h"

#include <algorithm>

namespace qel::app {

int lightness(Colour colour) {
  const int high = std::max({colour.red, colour.green, colour.blue});
  const int low = std::min({colour.red, colour.green, colour.blue});
  return (high + low) / 2;
}

Appearance appearanceFor(AppearanceChoice choice, Colour window, std::optional<Colour> text) {
  switch (choice) {
    case AppearanceChoice::light: return Appearance::light;
    case AppearanceChoice::dark: return Appearance::dark;
    case AppearanceChoice::system: break;
  }
  const int ground = lightness(window);
  if (text && lightness(*text) != ground) return ground < lightness(*text) ? Appearance::dark : Appearance::light;
  return ground < 128 ? Appearance::dark : Appearance::light;
}

LookColours LookColours::of(Appearance appearance) {
  if (appearance == Appearance::dark) return {appearance, {255, 255, 255}, {42, 42, 44}};
  return {appearance, {0, 0, 0}, {240, 240, 240}};
}

LookColours LookColours::of(Appearance appearance, Colour text, Colour window) { return {appearance, text, window}; }

RoleColour LookColours::role(ColourRole role) const {
  // The fainter texts are the text colour with less of it showing, so they
  // follow whatever text colour the desktop gives.
  const bool dark = appearance == Appearance::dark;
  switch (role) {
    case ColourRole::primary: return {text, 1.0};
    case ColourRole::secondary: return {text, 0.50};
    case ColourRole::tertiary: return {text, 0.26};
    case ColourRole::quaternary: return {text, 0.10};
    case ColourRole::accent: return {dark ? Colour{10, 132, 255} : Colour{0, 122, 255}, 1.0};
    case ColourRole::green: return {dark ? Colour{48, 209, 88} : Colour{52, 199, 89}, 1.0};
    case ColourRole::windowBackground: return {window, 1.0};
    case ColourRole::yamabuki: return {yamabuki, 1.0};
  }
  return {text, 1.0};
}

}  // namespace qel::app
