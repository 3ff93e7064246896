#include "device/keyboard/panel_mode.h"

#include "core/localized.h"
#include "device/keyboard/keyboard_layouts.h"

namespace tavrin {

std::string title(PanelMode mode) {
  switch (mode) {
    case PanelMode::macbook:
      return "MacBook";
    case PanelMode::split:
      return localized("分割キーボード");
    case PanelMode::flick:
      return localized("フリック");
    case PanelMode::large:
      return localized("大きいキー");
    case PanelMode::trackpad:
      return localized("トラックパッド");
    case PanelMode::shortcuts:
      return localized("ショートカット");
    case PanelMode::shelf:
      return localized("クリップボード");
    case PanelMode::draft:
      return localized("下書き");
  }
  return {};
}

std::string_view symbol(PanelMode mode) {
  switch (mode) {
    case PanelMode::macbook:
      return "keyboard";
    case PanelMode::split:
      return "rectangle.split.2x1";
    case PanelMode::flick:
      return "hand.draw";
    case PanelMode::large:
      return "chevron.left.forwardslash.chevron.right";
    case PanelMode::trackpad:
      return "rectangle.and.hand.point.up.left";
    case PanelMode::shortcuts:
      return "square.grid.3x3";
    case PanelMode::shelf:
      return "list.clipboard";
    case PanelMode::draft:
      return "mic";
  }
  return {};
}

double KeyboardLayouts::preferredHeight(PanelMode mode) {
  // Each mode's rows with 16 points of padding and 5-point gaps between them.
  switch (mode) {
    case PanelMode::macbook:
    case PanelMode::split:
      return fullHeight();
    case PanelMode::flick:
      return 241;  // a 26-point preview strip over four rows of 46
    case PanelMode::large:
      return 239;  // four rows of 52
    case PanelMode::trackpad:
      return 60;  // one strip row of 44
    case PanelMode::shortcuts:
    case PanelMode::shelf:
    case PanelMode::draft:
      return 223;  // four rows of 48
  }
  return fullHeight();
}

}  // namespace tavrin
