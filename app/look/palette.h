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
};

}  // namespace qel::app
