#pragma once

#include "app/look/palette.h"
#include "app/settings/link_settings_page.h"

namespace qel::app {

// The sidebar tiles' colours: fixed sRGB values, the same in light and dark.
constexpr Colour tileColour(TileColour tile) {
  switch (tile) {
    case TileColour::gray:
      return {142, 142, 147};
    case TileColour::pink:
      return {255, 45, 85};
    case TileColour::blue:
      return {0, 122, 255};
    case TileColour::indigo:
      return {88, 86, 214};
    case TileColour::orange:
      return {255, 149, 0};
    case TileColour::teal:
      return {48, 176, 199};
    case TileColour::brown:
      return {162, 132, 94};
  }
  return {142, 142, 147};
}

}  // namespace qel::app
