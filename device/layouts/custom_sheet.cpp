#include "device/layouts/custom_sheet.h"

#include <algorithm>

namespace tavrin::PanelGeometry {

CustomSheet customSheet(const PanelLayout& layout, Size size) {
  const Rect& keyboard = layout.keyboard;
  const Rect sheet{keyboard.x, keyboard.y, keyboard.width, std::max(size.height - 8 - keyboard.minY(), 0.0)};
  CustomSheet result{sheet, {}};
  for (const Rect& button : {layout.modeButton, layout.settingsButton}) {
    const Rect grown{button.x - 6, button.y - 6, button.width + 12, button.height + 12};
    result.reserved.push_back(Rect{grown.x - sheet.x, grown.y - sheet.y, grown.width, grown.height});
  }
  return result;
}

}  // namespace tavrin::PanelGeometry
