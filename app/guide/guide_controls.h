#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "app/guide/guide_color.h"
#include "app/look/hand_mark.h"

namespace qel::app {

// How the guide's buttons look: a label in a padded rounded rectangle that
// is also their whole hit area, drawn fainter while pressed.
struct GuideButtonStyle {
  enum class Kind { primary, second, plain };

  static constexpr double fontSize = 13;
  static constexpr double paddingY = 8.3;
  static constexpr double paddingX = 18.7;
  static constexpr double radius = 8.3;
  static constexpr double pressedOpacity = 0.75;

  struct Look {
    bool semibold;
    // The label's colour and the fill's; a fill of none is clear.
    Colour label;
    std::optional<Colour> fill;
    bool operator==(const Look&) const = default;
  };
  static Look look(Kind kind, AppearanceMatch match);
  static constexpr double opacity(bool pressed) { return pressed ? pressedOpacity : 1.0; }
};

// The guide's switch: a track with a knob that slides to the far side when
// on, eased over 0.3 s.
struct GuideSwitchStyle {
  static constexpr double width = 35.4;
  static constexpr double height = 20.8;
  static constexpr double knob = 16.6;
  static constexpr double knobPadding = 2.1;
  static constexpr double travel = width - knob - 2 * knobPadding;
  static constexpr double duration = 0.3;

  // The knob's left edge `seconds` into a change to `on`; from the change's
  // end on, where the new value rests.
  static double knobX(bool on, double seconds);
  // How far the track has faded to the on colour (0 off, 1 on).
  static double onShare(bool on, double seconds);
  static Colour track(double onShare, AppearanceMatch match);
  // The track at rest, on or off: the palette's colour moved just far
  // enough that it stands out from the cards and the page it lies on, and
  // the white knob from it (controlContrast), in either appearance.
  static Colour restingTrack(bool on, AppearanceMatch match);
  static constexpr Colour knobColour{255, 255, 255};
  // What a screen reader reads as the switch's value.
  static std::string_view accessibleValue(bool on) { return on ? "オン" : "オフ"; }
};

// A small capsule telling whether a step is done; done ones start with a
// drawn check mark.
struct StatusBadge {
  static constexpr double spacing = 5;
  static constexpr double checkSide = 12.5;
  static constexpr double fontSize = 12;
  static constexpr double paddingY = 4;
  static constexpr double paddingX = 10.4;
  // The check's three points in its square (y down) and its line width.
  static std::array<MarkPoint, 3> checkPoints(double side);
  static constexpr double checkWidth(double side) { return 2 * side / 16; }

  struct Look {
    Colour content;
    Colour fill;
    bool check;
    bool operator==(const Look&) const = default;
  };
  static Look look(bool ok, AppearanceMatch match);
};

// The Tailscale tile: a 3 × 3 grid of dots whose lit ones make a plus.
struct TailscaleDots {
  static constexpr double side = 52;
  static constexpr double padding = 11.44;
  static constexpr double gap = 3.64;
  static constexpr double cell = (side - 2 * padding - 2 * gap) / 3;
  static constexpr double radius = 12.48;
  static constexpr bool lit(int cellIndex) {
    return cellIndex == 1 || cellIndex == 3 || cellIndex == 4 || cellIndex == 5 || cellIndex == 7;
  }
};

}  // namespace qel::app
