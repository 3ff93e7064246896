// Landscape phones and screens without a picture.

#include <algorithm>
#include <cmath>

#include "device/keyboard/keyboard_layouts.h"
#include "device/panel/panel_arrange.h"
#include "device/panel/panel_geometry.h"

namespace tavrin::PanelGeometry {

namespace KL = KeyboardLayouts;
using detail::rounded;

namespace {

constexpr Size buttonSize{floatingButton, floatingButton};
// The mode button sits this far above the settings button.
constexpr double buttonStep = floatingButton + floatingSpacing;
// A MacBook keyboard of row unit u is u × inputRowsHigh + inputColumnMargin high.
constexpr double inputRowsHigh = 5.62;
constexpr double inputColumnMargin = 41;
// The modifier row of the trackpad mode.
constexpr double modifierRowHeight = 60;

double clamp(double value, double low, double high) { return std::min(std::max(value, low), high); }

// Both insets positive: the wider one on both sides; else none.
double sideInset(PanelInsets safe) { return safe.left > 0 && safe.right > 0 ? std::max(safe.left, safe.right) : 0; }

// The mode's own height without a picture; the MacBook keyboard is given by
// the caller.
double inputHeight(PanelMode mode, double macbook) {
  return mode == PanelMode::macbook ? macbook : KL::preferredHeight(mode);
}

}  // namespace

bool usesSideLayout(Size size, std::optional<PanelMode> mode) {
  return size.height > 0 && size.height < size.width && mode == PanelMode::trackpad && size.width >= sideByKindMinWidth;
}

ButtonPair sidewaysButtons(Size size, PanelInsets safe, double lowest, std::optional<bool> cameraOnLeft) {
  const bool onLeft = cameraOnLeft.value_or(safe.left >= safe.right);
  const double inset = std::max((std::max(safe.left, safe.right) - floatingButton) / 2, floatingSpacing);
  const double x = onLeft ? inset : size.width - inset - floatingButton;
  // On the left the settings button ends at `lowest`; on the right both sit at the top.
  const double y = onLeft ? lowest - floatingButton - buttonStep : std::max(safe.top, floatingSpacing);
  return {Rect::of({x, y}, buttonSize), Rect::of({x, y + buttonStep}, buttonSize)};
}

PanelLayout landscapeInput(Size size, PanelInsets safe, double videoAspect, double keyboardScale, PanelMode mode,
                           bool strip) {
  const double W = size.width;
  const double H = size.height;
  const double marginLeft = std::max(safe.left, floatingSpacing);
  const double marginRight = std::max(safe.right, floatingSpacing);
  const double contentWidth = std::max(W - marginLeft - marginRight, 0.0);
  const double band = strip ? stripHeight : grabberHeight;

  const double room = H * 0.52 - band;
  double keyboardHeight = 0;
  switch (mode) {
    case PanelMode::macbook:
    case PanelMode::split:
      keyboardHeight = std::max(std::min(room, keyboardScale * KL::fullHeight()), 0.0);
      break;
    case PanelMode::trackpad:
      keyboardHeight = std::max(H * 0.5 - band, 0.0);
      break;
    default:
      keyboardHeight = std::max(std::min(room, KL::preferredHeight(mode)), 0.0);
      break;
  }
  const double bottomGap = std::max(safe.bottom, bottomEdgeGap);
  const double top = H - bottomGap - keyboardHeight - band;

  PanelLayout layout;
  layout.panel = Rect{0, top, W, band + bottomGap + keyboardHeight};
  (strip ? layout.valley : layout.grabber) = Rect{marginLeft, top, contentWidth, band};
  const double rowTop = top + band;
  layout.keyboard =
      Rect{marginLeft, rowTop, contentWidth, mode == PanelMode::trackpad ? modifierRowHeight : keyboardHeight};
  if (mode == PanelMode::trackpad) {
    layout.trackpad = Rect{marginLeft + 68, rowTop + 72, std::max(contentWidth - 136, 0.0),
                           std::max(H - bottomGap - (rowTop + modifierRowHeight) - floatingSpacing, 0.0)};
  }
  const double pictureSide = std::max(marginLeft, marginRight);
  layout.screenArea =
      Rect{pictureSide, safe.top, std::max(W - 2 * pictureSide, 0.0), std::max(top - 6 - safe.top, 0.0)};
  layout.video = detail::fit(videoAspect, layout.screenArea, 0);
  const auto buttons = sidewaysButtons(size, safe, top - floatingSpacing, std::nullopt);
  layout.modeButton = buttons.mode;
  layout.settingsButton = buttons.settings;
  return layout;
}

PanelLayout landscapeSide(Size size, PanelInsets safe, double videoAspect, bool cameraOnLeft,
                          std::optional<bool> columnOnLeft, bool fill, bool strip) {
  const double W = size.width;
  const double H = size.height;
  const bool columnLeft = columnOnLeft.value_or(!cameraOnLeft);
  const double cameraInset = cameraOnLeft ? safe.left : safe.right;

  const double pictureTop = fill ? 0 : safe.top;
  const double pictureSide = fill ? 0 : cameraInset;
  const double pictureHeight = fill ? std::max(H, 0.0) : std::max(H - safe.top - safe.bottom, 0.0);
  // The column keeps its least width and two margins.
  const double pictureWidth = std::max(
      std::min(std::max(videoAspect, 0.1) * pictureHeight, W - pictureSide - 2 * floatingSpacing - sideColumnMinWidth),
      0.0);
  const double pictureX = columnLeft ? W - pictureSide - pictureWidth : pictureSide;

  PanelLayout layout;
  layout.arrangement = PanelLayout::Arrangement::sideBySide;
  layout.screenArea = Rect{pictureX, pictureTop, pictureWidth, pictureHeight};
  layout.video = detail::fit(videoAspect, layout.screenArea, 0);

  double columnX = 0;
  double columnWidth = 0;
  if (columnLeft) {
    columnX = floatingSpacing;
    columnWidth = layout.video.minX() - 2 * floatingSpacing;
    layout.panel = Rect{0, 0, layout.video.minX(), H};
  } else {
    columnX = layout.video.maxX() + floatingSpacing;
    columnWidth = W - floatingSpacing - columnX;
    layout.panel = Rect{layout.video.maxX(), 0, std::max(W - layout.video.maxX(), 0.0), H};
  }
  columnWidth = std::max(columnWidth, 0.0);

  const double top = std::max(safe.top, floatingSpacing);
  double rowTop = top;
  if (strip) {
    layout.valley = Rect{columnX, top, columnWidth, stripHeight};
    rowTop = top + 50;
  }
  const double bottomGap = std::max(safe.bottom, bottomEdgeGap);
  layout.keyboard = Rect{columnX, rowTop, columnWidth, modifierRowHeight};
  layout.trackpad = Rect{columnX, rowTop + 72, columnWidth,
                         std::max(H - bottomGap - (rowTop + modifierRowHeight) - floatingSpacing, 0.0)};

  const double inset = std::max((std::max(safe.left, safe.right) - floatingButton) / 2, floatingSpacing);
  const double bottomY = H - bottomGap - floatingButton - buttonStep;
  double x = 0;
  double y = bottomY;
  if (cameraOnLeft != columnLeft) {
    // Beside the picture, in the camera's margin.
    x = cameraOnLeft ? inset : W - inset - floatingButton;
    y = cameraOnLeft ? bottomY : top;
  } else {
    x = columnLeft ? W - buttonStep : floatingSpacing;
  }
  layout.modeButton = Rect::of({x, y}, buttonSize);
  layout.settingsButton = Rect::of({x, y + buttonStep}, buttonSize);
  return layout;
}

PanelLayout inputOnly(Size size, PanelInsets safe, double keyboardScale, PanelMode mode, bool keysAway) {
  const double W = size.width;
  const double H = size.height;
  const double keyboardHeight = inputHeight(mode, keyboardScale * KL::fullHeight());
  const double middle = rounded(H / 2);
  const double side = sideInset(safe);
  const double top = std::max(safe.top, floatingSpacing);

  PanelLayout layout;
  layout.foldY = middle;
  layout.panel = Rect{0, 0, W, H};
  // The keyboard ends 12 points above the middle.
  const double shown = keysAway ? 0 : std::min(std::max(middle - floatingSpacing - top, 0.0), keyboardHeight);
  layout.keyboard = Rect{side, middle - floatingSpacing - shown, std::max(W - 2 * side, 0.0), shown};

  const auto corner = cornerInsets(safe.bottom > 0);
  const double inset = corner.side + side + floatingButton + buttonTrackpadGap;
  const double trackpadTop = keysAway ? top : middle + floatingSpacing;
  layout.trackpad =
      Rect{inset, trackpadTop, std::max(W - 2 * inset, 0.0), std::max(H - bottomEdgeGap - trackpadTop, 0.0)};
  detail::placeCornerButtons(layout, size, side, corner.side, corner.bottom);
  return layout;
}

FoldedInput inputOnlyFolded(Size size, PanelInsets safe, double keyboardScale, PanelMode mode) {
  const double W = size.width;
  const double H = size.height;
  const double side = sideInset(safe);
  const double contentWidth = std::max(W - 2 * side, 0.0);
  const double half = H / 2;

  FoldedInput result;
  PanelLayout& layout = result.layout;
  double arrangedTop = 0;
  double halfLine = 0;
  if (W < H) {
    layout.foldY = half;
    const bool wide = W >= valleyMinWidth;
    arrangedTop = half + (wide ? hingeStripHeight : foldGap);
    const double bandHeight = wide ? foldGap : grabberHeight;
    layout.grabber = Rect{side, arrangedTop - bandHeight, contentWidth, bandHeight};
    if (wide) layout.valley = Rect{side, half, contentWidth, hingeStripHeight};
    halfLine = half;
  } else {
    layout.grabber = Rect{side, H * 0.54, contentWidth, grabberHeight};
    arrangedTop = H * 0.54 + grabberHeight;
    halfLine = rounded(H / 2);
  }

  const double keyboardHeight = inputHeight(mode, keyboardScale * KL::fullHeight(contentWidth));
  const auto corner = cornerInsets(safe.bottom > 0);
  const auto arranged =
      detail::arrange(Rect{0, arrangedTop, W, H - arrangedTop}, side, safe, mode == PanelMode::macbook && W > H,
                      keyboardHeight, corner.side, false, isSwapIn(mode));
  layout.arrangement = arranged.arrangement;
  layout.keyboard = arranged.keyboard;
  layout.trackpad = arranged.trackpad;
  layout.panel = Rect{0, 0, W, H};
  detail::placeCornerButtons(layout, size, side, corner.side, corner.bottom);

  // Above the fold: the shortcut pad in the middle, a scroll pad either side.
  const double outer = std::max(std::max(safe.left, safe.right), floatingSpacing);
  const double padWidth = std::max(rounded((W - 2 * outer) * foldedShortcutShare), 0.0);
  const double padX = rounded((W - padWidth) / 2);
  const double top = std::max(safe.top, floatingSpacing);
  const double height = std::max(halfLine - floatingSpacing - top, 0.0);
  result.shortcuts = Rect{padX, top, padWidth, height};
  const double scrollWidth = std::max(padX - floatingSpacing - outer, 0.0);
  result.scrollPads = {Rect{outer, top, scrollWidth, height},
                       Rect{padX + padWidth + floatingSpacing, top, scrollWidth, height}};
  return result;
}

RowLayout inputOnlySideways(Size size, PanelInsets safe, PanelMode mode, bool keysAway, double keysLower) {
  const double W = size.width;
  const double H = size.height;
  const double margin = clamp(std::max(safe.left, safe.right), floatingSpacing, 44);
  const double top = std::max(safe.top, floatingSpacing);
  const double keyboardWidth = W - 2 * margin;

  RowLayout result;
  // A row 16 points wider than the keys' own margins.
  const double unit = (keyboardWidth - 97) / KL::rowUnits;
  result.rowHeight = unit >= 0 ? std::floor(std::min(unit, 60.0)) : 0;

  const double height = std::min(inputHeight(mode, result.rowHeight * inputRowsHigh + inputColumnMargin), H * 0.6);
  const double shown = keysAway ? 0 : height;
  const double free = H - bottomEdgeGap - sidewaysMinTrackpad - floatingSpacing - shown - top;
  const double keyboardY = top + rounded(clamp(keysLower, 0, 1) * std::max(free, 0.0));

  PanelLayout& layout = result.layout;
  layout.keyboard = Rect{margin, keyboardY, std::max(keyboardWidth, 0.0), shown};
  const double trackpadTop = keysAway ? top : keyboardY + height + floatingSpacing;
  // A left, bottom or right inset means rounded corners; the top one does not.
  const auto corner = cornerInsets(std::max({safe.left, safe.bottom, safe.right}) > 0);
  const double width = std::min(rounded(W * 0.56), W - 2 * (corner.side + margin + floatingButton + buttonTrackpadGap));
  layout.trackpad =
      Rect{rounded((W - width) / 2), trackpadTop, std::max(width, 0.0), std::max(H - bottomEdgeGap - trackpadTop, 0.0)};
  const double buttonY = H - corner.bottom - floatingButton;
  layout.modeButton = Rect::of({corner.side + margin, buttonY}, buttonSize);
  layout.settingsButton = Rect::of({W - margin - corner.side - floatingButton, buttonY}, buttonSize);
  layout.panel = Rect{0, 0, W, H};
  return result;
}

SplitLayout inputOnlySplit(Size size, PanelInsets safe) {
  const double W = size.width;
  const double H = size.height;
  const double margin = clamp(std::max(safe.left, safe.right), floatingSpacing, 44);
  const double top = std::max(safe.top, floatingSpacing);
  const double bottom = std::max(safe.bottom, bottomEdgeGap);
  const double keyboardWidth = W - 2 * margin;

  SplitLayout result;
  const double trackpadWidth = clamp(rounded(W * 0.2), splitMinTrackpad, 160);
  result.halvesGap = trackpadWidth + buttonTrackpadGap;
  // A half is 8 key units with 7 gaps; rows are 1.4 times the unit.
  result.rowHeight = clamp(std::floor(((keyboardWidth - 16 - result.halvesGap) / 2 - 35) * 0.125 * 1.4), 0, 60);

  PanelLayout& layout = result.layout;
  const double height = std::max(std::min(result.rowHeight * inputRowsHigh + inputColumnMargin, H - top - bottom), 0.0);
  layout.keyboard = Rect{margin, H - bottom - height, std::max(keyboardWidth, 0.0), height};
  // The buttons sit between the halves, under the trackpad.
  const double centre = rounded(W / 2);
  const double buttonY = H - bottom - floatingButton;
  layout.trackpad =
      Rect{centre - trackpadWidth / 2, top, trackpadWidth, std::max(buttonY - floatingSpacing - top, 0.0)};
  layout.modeButton = Rect::of({centre - 50, buttonY}, buttonSize);
  layout.settingsButton = Rect::of({centre + 6, buttonY}, buttonSize);
  layout.panel = Rect{0, 0, W, H};
  return result;
}

}  // namespace tavrin::PanelGeometry
