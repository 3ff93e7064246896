#include "device/panel/panel_geometry.h"

#include <algorithm>
#include <cmath>

#include "device/keyboard/keyboard_layouts.h"
#include "device/panel/panel_arrange.h"

namespace tavrin::PanelGeometry {

namespace KL = KeyboardLayouts;
using detail::rounded;

namespace {

// Beside the keys of a MacBook row: 16 points of padding and 13 gaps of 5.
constexpr double rowMargin = 81;
// Beside the rows of a MacBook keyboard: 16 points of padding and 5 gaps of 5.
constexpr double columnMargin = 41;
// Rows of a MacBook keyboard, the function row counted at its share.
constexpr double rowsHigh = 5.62;
// A round button and its gap to the trackpad.
constexpr double buttonColumn = floatingButton + buttonTrackpadGap;
constexpr double minSideTrackpad = 160;

}  // namespace

namespace detail {

double rounded(double value) { return std::round(value); }

Rect fit(double aspect, Rect area, double cameraInset) {
  if (!(aspect > 0) || !(area.width > 0) || !(area.height > 0)) return area;
  double w = area.width;
  double h = w / aspect;
  if (h > area.height) {
    h = area.height;
    w = aspect * h;
  }
  double y = area.midY() - h / 2;
  if (cameraInset > 0 && w >= area.width - 1) y = std::max(y, area.minY() + std::min(area.height - h, cameraInset));
  return Rect{area.midX() - w / 2, y, w, h}.integral();
}

Arranged arrange(Rect panel, double side, PanelInsets safe, bool landscape, double keyboardHeight, double cornerSide,
                 bool centredTrackpad, bool fill) {
  if (landscape) {
    // Keys whose row unit the panel's height allows, 1.1 times as wide as high.
    const double unit = std::min((panel.height - safe.bottom - columnMargin) / rowsHigh, KL::maxRowHeight);
    if (unit > 0) {
      const double room = panel.width - 2 * side - buttonColumn - 2;
      double kbWidth = unit * 1.1 * KL::rowUnits + rowMargin;
      bool fair = true;
      if (room - kbWidth < minSideTrackpad) {
        kbWidth = room - minSideTrackpad;
        fair = (kbWidth - rowMargin) / KL::rowUnits / unit >= 0.8;
      }
      if (fair) {
        const double kbHeight = unit * rowsHigh + columnMargin;
        const Rect keyboard{panel.minX() + side, panel.minY() + (panel.height - safe.bottom - kbHeight) / 2, kbWidth,
                            kbHeight};
        const Rect trackpad{keyboard.maxX() + 2, panel.minY() + 6,
                            panel.maxX() - side - buttonColumn - keyboard.maxX() - 2, std::max(panel.height - 14, 0.0)};
        if (trackpad.width >= minSideTrackpad) return {PanelLayout::Arrangement::sideBySide, keyboard, trackpad};
      }
    }
  }

  const double contentWidth = std::max(panel.width - 2 * side, 0.0);
  Arranged stacked;
  if (fill) {
    stacked.keyboard = Rect{panel.minX() + side, panel.minY(), contentWidth, std::max(panel.height - 8, 0.0)};
  } else {
    // At least 80 points stay for the trackpad and its bottom gap.
    stacked.keyboard = Rect{panel.minX() + side, panel.minY(), contentWidth,
                            std::min(std::max(panel.height - 88, 0.0), keyboardHeight)};
  }
  const double left = stacked.keyboard.minX();
  if (centredTrackpad) {
    const double width = rounded(contentWidth * roomyTrackpadShare);
    stacked.trackpad.x = left + rounded((contentWidth - width) / 2);
    stacked.trackpad.width = width;
  } else {
    // Room for a button column of cornerSide + 44 + 24 on each side.
    stacked.trackpad.x = left + cornerSide + buttonColumn;
    stacked.trackpad.width = std::max(contentWidth - 2 * (cornerSide + buttonColumn), 0.0);
  }
  if (fill) {
    stacked.trackpad.y = stacked.keyboard.maxY();
  } else {
    stacked.trackpad.y = stacked.keyboard.maxY() + floatingSpacing;
    stacked.trackpad.height = std::max(panel.maxY() - bottomEdgeGap - stacked.trackpad.y, 0.0);
  }
  return stacked;
}

void placeCornerButtons(PanelLayout& layout, Size size, double side, double cornerSide, double bottomGap) {
  const Size button{floatingButton, floatingButton};
  if (layout.arrangement == PanelLayout::Arrangement::sideBySide) {
    const double x = layout.trackpad.maxX() + floatingSpacing;
    layout.settingsButton = Rect::of({x, layout.trackpad.maxY() - floatingButton}, button);
    layout.modeButton = Rect::of({x, layout.settingsButton.y - floatingButton - floatingSpacing}, button);
    return;
  }
  const double y = size.height - bottomGap - floatingButton;
  layout.modeButton = Rect::of({cornerSide + side, y}, button);
  layout.settingsButton = Rect::of({size.width - side - cornerSide - floatingButton, y}, button);
}

}  // namespace detail

bool isFolded(Size size, FoldPreference preference) {
  if (!(size.width < size.height)) return false;
  switch (preference) {
    case FoldPreference::on:
      return true;
    case FoldPreference::automatic:
      return size.width / size.height >= openWidthToHeight;
    case FoldPreference::off:
      return false;
  }
  return false;
}

CornerInsets cornerInsets(bool rounded) { return rounded ? CornerInsets{20, 16} : CornerInsets{12, 8}; }

Rect fitted(double aspect, Rect area) { return detail::fit(aspect, area, 0); }

PanelLayout compute(Size size, PanelInsets safe, double videoAspect, FoldPreference fold, double panelRatio,
                    double keyboardScale, PanelMode mode, bool strip) {
  const double W = size.width;
  const double H = size.height;
  const double side = safe.left > 0 && safe.right > 0 ? std::max(safe.left, safe.right) : 0;
  const double contentWidth = std::max(W - 2 * side, 0.0);
  const double band = strip ? stripHeight : grabberHeight;

  PanelLayout layout;
  const bool folded = isFolded(size, fold);
  const bool wideFold = folded && W >= valleyMinWidth;
  double panelTop = 0;
  double pictureBottom = 0;
  bool roomy = false;
  if (folded) {
    layout.foldY = H / 2;
    if (wideFold) {
      panelTop = *layout.foldY + hingeStripHeight;
      pictureBottom = *layout.foldY;
    } else {
      panelTop = *layout.foldY + foldGap;
      pictureBottom = std::min(panelTop - band - 4, *layout.foldY);
    }
  } else {
    panelTop = pictureBottom = H * (1 - panelRatio);
    roomy = W < H && std::floor((contentWidth - rowMargin) / KL::rowUnits) > KL::maxRowHeight;
  }

  // Upright with a known picture: the picture area shrinks to the picture and
  // the panel grows upwards.
  if (!folded && W < H && videoAspect > 0) {
    const double cameraTop = side != 0 ? safe.top : std::max({safe.top, safe.left, safe.right});
    const double fitBottom = std::ceil(contentWidth / videoAspect + cameraTop);
    if (fitBottom + pictureKeyboardGap < panelTop) {
      pictureBottom = fitBottom;
      panelTop = fitBottom + pictureKeyboardGap;
    }
  }

  double arrangedTop = 0;
  Rect bandRect;
  if (folded) {
    const double bandHeight = wideFold ? foldGap : band;
    bandRect = Rect{side, panelTop - bandHeight, contentWidth, bandHeight};
    arrangedTop = panelTop;
  } else {
    bandRect = Rect{side, panelTop, contentWidth, band};
    arrangedTop = panelTop + band;
  }
  if (!strip || wideFold) layout.grabber = bandRect;
  if (wideFold) {
    layout.valley = Rect{side, *layout.foldY, contentWidth, hingeStripHeight};
  } else if (strip) {
    layout.valley = bandRect;
  }

  layout.screenArea = Rect{side, safe.top, contentWidth, std::max(pictureBottom - safe.top, 0.0)};
  layout.video = detail::fit(videoAspect, layout.screenArea, std::max(safe.left, safe.right));

  const double keyboardHeight =
      mode == PanelMode::macbook ? keyboardScale * KL::fullHeight(contentWidth) : KL::preferredHeight(mode);
  const auto corner = cornerInsets(safe.bottom > 0);
  const bool centred = roomy && mode != PanelMode::trackpad;
  const auto arranged =
      detail::arrange(Rect{0, arrangedTop, W, H - arrangedTop}, side, safe, W > H && mode == PanelMode::macbook,
                      keyboardHeight, corner.side, centred, isSwapIn(mode));
  layout.arrangement = arranged.arrangement;
  layout.keyboard = arranged.keyboard;
  layout.trackpad = arranged.trackpad;

  if (centred && layout.arrangement == PanelLayout::Arrangement::stacked) {
    // Each button centred in the room beside the trackpad.
    const double y = layout.trackpad.maxY() - floatingButton;
    layout.modeButton =
        Rect{rounded((side + layout.trackpad.minX() - floatingButton) / 2), y, floatingButton, floatingButton};
    layout.settingsButton =
        Rect{rounded((layout.trackpad.maxX() + W - side - floatingButton) / 2), y, floatingButton, floatingButton};
  } else {
    detail::placeCornerButtons(layout, size, side, corner.side, corner.bottom);
  }
  layout.panel = Rect{0, panelTop, W, std::max(H - panelTop, 0.0)};
  return layout;
}

}  // namespace tavrin::PanelGeometry
