#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/look/palette.h"

namespace qel::app {

// Light or dark, as the windows draw.
enum class Appearance { light, dark };

// What the user asked for: follow the desktop, or one of the two.
enum class AppearanceChoice { system, light, dark };

// The appearance to draw in. Following the desktop, it is read from the
// palette's lightness as the desktop widget reads it too (darkPalette).
Appearance appearanceFor(AppearanceChoice choice, Colour window, std::optional<Colour> text = std::nullopt);

// The lightness (0 to 255) of a colour, as the toolkits compute it: the mean
// of its largest and smallest channel.
int lightness(Colour colour);

// A colour and how much of it shows.
struct RoleColour {
  Colour colour;
  double opacity = 1.0;
  bool operator==(const RoleColour&) const = default;

  RoleColour at(double factor) const { return {colour, opacity * factor}; }
};

// What a control or a symbol must reach against what it is drawn on, to
// be told at a glance (non-text contrast).
inline constexpr double controlContrast = 3.0;
// What a text of the windows' small sizes must reach against its ground.
inline constexpr double textContrast = 4.5;
// What a text's colour aims at below 12 pixels: its strokes are thinner
// than a pixel and show fainter than their colour, so the colour goes
// further for what shows to reach textContrast.
inline constexpr double smallTextContrast = 5.5;
inline constexpr int smallTextPixels = 12;
// The same for a symbol drawn smaller than 12 pixels: its lines are thinner
// than a pixel, so no pixel of them shows their whole colour.
inline constexpr double smallSymbolContrast = 4.5;
inline constexpr int smallSymbolPixels = 12;

// The colours the windows name rather than spell: the text and its three
// fainter steps, the accent, the "done" green, the window's ground, and the
// warm yellow that marks what was just added.
enum class ColourRole { primary, secondary, tertiary, quaternary, accent, green, windowBackground, yamabuki };

// The colours of one appearance. Where the desktop's palette gives a text or
// a window colour they are taken from it; the rest are the look's own.
struct LookColours {
  Appearance appearance = Appearance::light;
  Colour text;
  Colour window;

  static LookColours of(Appearance appearance);
  static LookColours of(Appearance appearance, Colour text, Colour window);

  RoleColour role(ColourRole role) const;
  // The one colour a text of `role` is drawn in on `ground` (readableOn):
  // every text of the windows takes its colour from here.
  Colour textOn(ColourRole role, Colour ground, double ratio = textContrast) const;
  // A symbol or a control of `role` on `ground`: told at a glance.
  Colour symbolOn(ColourRole role, Colour ground) const;
  bool operator==(const LookColours&) const = default;
};

// The contrast of two colours as the accessibility guidelines measure it,
// from 1 (the same) to 21 (black on white).
double contrastRatio(Colour one, Colour other);

// The colour, moved toward black on a light ground or toward white on a
// dark one just far enough to reach `ratio` against `ground`; unchanged
// when it reaches it already.
Colour standingOut(Colour colour, Colour ground, double ratio = controlContrast);

// The fill under a title that keeps its colour (a chosen row's white title
// on the desktop's selection colour): the fill, moved away from the title
// just far enough for the title to read on it; unchanged where it reads.
Colour fillUnder(Colour title, Colour fill, double ratio = textContrast);

// A colour with part of it showing, as it looks laid over `ground`.
Colour over(RoleColour colour, Colour ground);
// A text's colour as drawn on `ground`: laid over it, then moved away from
// it just far enough to reach `ratio`. A fainter role stays fainter where
// the ground leaves room, and is never fainter than the ratio allows.
Colour readableOn(RoleColour colour, Colour ground, double ratio = textContrast);

// How a control shows its state on a ground: a chosen segment or a switch
// turned on is filled with the accent, with its title or its knob on it;
// a switch turned off keeps a grey track. Each reaches controlContrast
// against what it lies on, in either appearance and on the desktop's
// own grounds.
struct ControlColours {
  Colour chosen;
  Colour onChosen;
  Colour off;
  Colour knob;

  static ControlColours on(Colour ground, Colour accent);
};

// The face of a push button, and the red of a destructive answer's title
// in each appearance (readableOnEvery moves it to read on the face the
// style really draws: a desktop's button colour and the style's gradient
// over it).
Colour buttonFace(Appearance appearance);
Colour destructiveTitle(Appearance appearance);

// The colour moved toward white (over dark shades) or black (over light
// ones) just far enough to reach `ratio` against every one of `grounds`
// (the shades of a gradient it is drawn on); unchanged when it reaches it
// already or no ground is given.
Colour readableOnEvery(Colour colour, std::span<const Colour> grounds, double ratio = textContrast);

// The warm yellow of things just added.
inline constexpr Colour yamabuki{0xF4, 0xB6, 0x3F};

// Text sizes in pixels; one point is one pixel at scale 1.
enum class TextStyle { body, callout, caption, title3 };
constexpr int pixelsOf(TextStyle style) {
  switch (style) {
    case TextStyle::body:
      return 13;
    case TextStyle::callout:
      return 12;
    case TextStyle::caption:
      return 10;
    case TextStyle::title3:
      return 15;
  }
  return 13;
}

}  // namespace qel::app
