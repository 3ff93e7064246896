#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/rect.h"
#include "platform/display_services.h"

namespace qel {

// Where each display sits on the one picture that shows all displays side by
// side: the desktop arrangement, drawn at one density and scaled so that the
// canvas fits the longest edge. Every position and size is even, so that the
// half-resolution chroma of each tile lines up with the canvas's.
struct MosaicLayout {
  struct Tile {
    platform::DisplayID id = 0;
    int x = 0;       // left edge on the canvas, pixels
    int y = 0;       // top edge, measured from the canvas's top
    int width = 2;   // at least 2
    int height = 2;  // at least 2
    bool operator==(const Tile&) const = default;
  };

  struct Display {
    platform::DisplayID id = 0;
    tavrin::Rect bounds;  // global points, y growing downwards
  };

  int width = 0;            // canvas, pixels
  int height = 0;           // canvas, pixels
  std::vector<Tile> tiles;  // one per display, in the order given
  tavrin::Rect bounds;      // the union of the displays' bounds, points

  // The layout of `displays` at `pixelsPerPoint`, the canvas's longer side at
  // most `maxEdge` (0 or less: no limit). Nothing when there is no display,
  // the union is empty, or a number is not finite or out of range.
  static std::optional<MosaicLayout> make(const std::vector<Display>& displays, double pixelsPerPoint, int64_t maxEdge);

  bool operator==(const MosaicLayout&) const = default;
};

}  // namespace qel
