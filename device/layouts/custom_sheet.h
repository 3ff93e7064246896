#pragma once

#include <vector>

#include "core/rect.h"
#include "device/panel/panel_layout.h"

namespace tavrin::PanelGeometry {

struct CustomSheet {
  Rect sheet;                  // where a custom layout's parts go, in panel points
  std::vector<Rect> reserved;  // the mode and settings buttons, in the sheet's points
  bool operator==(const CustomSheet&) const = default;
};

// The sheet of a custom layout: the keyboard area, reaching down to 8 points
// above the panel's bottom; the two buttons, with 6 points around them, are
// the areas of it to keep free.
CustomSheet customSheet(const PanelLayout& layout, Size size);

}  // namespace tavrin::PanelGeometry
