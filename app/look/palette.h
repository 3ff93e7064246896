#pragma once

#include <cstdint>

namespace qel::app {

// A colour of the look: sRGB, opaque.
struct Colour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Colour&) const = default;
};

// The colours the windows draw with, named once so every view agrees.
struct Palette {
  // The dark ground of a view that fills a screen ("sumi").
  static constexpr Colour sumi{18, 19, 22};
  // Texts and marks on that ground.
  static constexpr Colour inkOnSumi{232, 229, 221};
  // The tray's badges: an update waits; something keeps devices away.
  static constexpr Colour badgeUpdate{255, 149, 0};
  static constexpr Colour badgeError{255, 59, 48};
  // The tray icon's plate and glyph. Panels come light or dark and say
  // nothing of their colour, so the icon brings its own ground: a dark plate
  // with a light glyph while waiting, a yamabuki plate with a dark glyph
  // while connected; on either panel one of the two stands out.
  static constexpr Colour trayPlate{38, 39, 45};
  static constexpr Colour trayGlyph{232, 229, 221};
  static constexpr Colour trayPlateConnected{244, 182, 63};
  static constexpr Colour trayGlyphConnected{23, 25, 31};
};

}  // namespace qel::app
