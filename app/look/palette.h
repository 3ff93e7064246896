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
};

}  // namespace qel::app
