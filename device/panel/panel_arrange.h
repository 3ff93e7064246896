#pragma once

// What the panel layouts share and callers do not see.

#include "core/rect.h"
#include "device/panel/panel_layout.h"

namespace tavrin::PanelGeometry::detail {

// Round half away from zero.
double rounded(double value);

// Like `fitted`, but a picture spanning the whole width is pushed down below
// a camera housing of `cameraInset` points.
Rect fit(double aspect, Rect area, double cameraInset);

struct Arranged {
  PanelLayout::Arrangement arrangement = PanelLayout::Arrangement::stacked;
  Rect keyboard;
  Rect trackpad;
};

// Keyboard and trackpad in `panel`: side by side where `landscape` allows a
// keyboard of fair keys beside a trackpad of at least 160 points, else the
// keyboard above the trackpad. `fill` gives the keyboard area the whole panel
// (content swapped in for the keyboard), the trackpad then has no height.
Arranged arrange(Rect panel, double side, PanelInsets safe, bool landscape, double keyboardHeight, double cornerSide,
                 bool centredTrackpad, bool fill);

// The round buttons beside a side-by-side trackpad, or in the bottom corners.
void placeCornerButtons(PanelLayout& layout, Size size, double side, double cornerSide, double bottomGap);

}  // namespace tavrin::PanelGeometry::detail
