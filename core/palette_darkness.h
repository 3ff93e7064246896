#pragma once

#include <optional>

namespace tavrin {

// Whether a desktop's palette is a dark one, read from the lightness (0 to
// 255, the mean of a colour's largest and smallest channel) of its window
// ground and of its text: the toolkit has no colour-scheme query to ask.
// Dark when the ground is darker than its text; with no text colour known,
// or one as light as the ground, when the ground is below the middle. The
// windows and the desktop widget read it the same way each time the
// desktop's palette changes.
constexpr bool darkPalette(int groundLightness, std::optional<int> textLightness = std::nullopt) {
  if (textLightness && *textLightness != groundLightness) return groundLightness < *textLightness;
  return groundLightness < 128;
}

}  // namespace tavrin
