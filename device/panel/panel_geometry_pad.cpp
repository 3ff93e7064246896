// Tablets: keyboards over or under the picture, and floating rectangles.

#include <algorithm>
#include <cmath>
#include <functional>

#include "device/keyboard/keyboard_layouts.h"
#include "device/panel/panel_arrange.h"
#include "device/panel/panel_geometry.h"

namespace tavrin::PanelGeometry {

namespace KL = KeyboardLayouts;
using detail::rounded;

namespace {

constexpr Size padButtonSize{floatingButton, floatingButton};

// A MacBook keyboard of key size k.
double keyboardWidth(double key) { return key * KL::rowUnits + 81; }
double keyboardHeight(double key) { return key * 5.62 + 41; }

// The user's key size, lowered one point at a time while `fits` says no; the
// smallest size is used untested. Stays a double: the caller's value may be
// anything, and at most 32 sizes are tried.
double searchKeySize(double keySize, const std::function<bool(double)>& fits) {
  const double smallest = padKeyRange.lower;
  if (keySize <= smallest) return smallest;
  double key = keySize > padKeyRange.upper ? padKeyRange.upper : rounded(keySize);
  if (key <= smallest) return smallest;
  while (key > smallest && !fits(key)) key -= 1;
  return key;
}

// The buttons in the top corners.
void placeTopButtons(PanelLayout& layout, Size size, double side, double top) {
  layout.modeButton = Rect::of({side, top}, padButtonSize);
  layout.settingsButton = Rect::of({size.width - side - floatingButton, top}, padButtonSize);
}

// The picture under everything.
void coverScreen(PanelLayout& layout, Size size, double videoAspect) {
  layout.screenArea = Rect{0, 0, size.width, size.height};
  layout.video = detail::fit(videoAspect, layout.screenArea, 0);
}

// A keyboard and a trackpad of its height side by side at the bottom, over
// the picture that fills the screen.
PanelLayout overPicture(Size size, PanelInsets safe, double videoAspect, bool trackpadOnLeft, Size keyboard,
                        double trackpadWidth) {
  const double side = std::max({safe.left, safe.right, floatingSpacing});
  const double y = size.height - std::max(safe.bottom, bottomEdgeGap) - keyboard.height;
  PanelLayout layout;
  coverScreen(layout, size, videoAspect);
  layout.keyboard =
      Rect{trackpadOnLeft ? size.width - side - keyboard.width : side, y, keyboard.width, keyboard.height};
  layout.trackpad = Rect{trackpadOnLeft ? side : size.width - side - trackpadWidth, y, trackpadWidth, keyboard.height};
  placeTopButtons(layout, size, side, std::max(safe.top, floatingSpacing));
  return layout;
}

}  // namespace

SplitLayout padSplit(Size size, PanelInsets safe, double videoAspect, bool overlay, KeyboardLayoutKind kind,
                     double keySize) {
  const double W = size.width;
  const double H = size.height;
  const double side = std::max({safe.left, safe.right, floatingSpacing});
  const double width = W - 2 * side;

  // At most 45 % of the height, and a trackpad of 100 with its gaps between the halves.
  const double key = searchKeySize(keySize, [&](double k) {
    const auto halves = KL::evenHalfWidths(kind, k);
    return rounded(H * 0.45) >= keyboardHeight(k) && width - 16 - halves.left - halves.right >= 124;
  });
  const auto halves = KL::evenHalfWidths(kind, key);
  const double bottom = H - std::max(safe.bottom, bottomEdgeGap);
  const double height = keyboardHeight(key);

  SplitLayout result;
  result.rowHeight = key;
  PanelLayout& layout = result.layout;
  layout.keyboard = Rect{side, bottom - height, std::max(width, 0.0), height};
  const double leftEnd = side + 8 + halves.left;
  result.halvesGap = (side + width - 8 - halves.right) - leftEnd;

  const double top = std::max(safe.top, floatingSpacing);
  if (overlay) {
    coverScreen(layout, size, videoAspect);
  } else {
    const double margin = side + 56;  // room for the buttons
    layout.screenArea =
        Rect{margin, top, std::max(W - 2 * margin, 0.0), std::max(layout.keyboard.minY() - floatingSpacing - top, 0.0)};
    layout.video = detail::fit(videoAspect, layout.screenArea, 0);
    layout.panel = Rect{0, layout.keyboard.minY() - 6, W, H - layout.keyboard.minY() + 6};
    layout.trackpad = Rect{leftEnd + floatingSpacing, layout.keyboard.minY() + 8, std::max(result.halvesGap - 24, 0.0),
                           std::max(bottom - layout.keyboard.minY() - 8, 0.0)};
  }
  placeTopButtons(layout, size, side, top);
  return result;
}

PanelLayout padFlick(Size size, PanelInsets safe, double videoAspect, bool trackpadOnLeft, double keySize) {
  const double side = std::max({safe.left, safe.right, floatingSpacing});
  const double width = size.width - 2 * side;
  const double key = rounded(std::clamp(keySize, padKeyRange.lower, padKeyRange.upper));
  const double kw = std::min(rounded(width * 0.42), rounded(key * 9));
  // Four rows of 1.2 keys, the preview strip, padding and gaps.
  const double kh = std::min(rounded(size.height * 0.45), rounded(key * 1.2) * 4 + 57);
  const double tw = std::min(width - kw - 48, std::max(rounded(size.width * 0.28), 260.0));
  return overPicture(size, safe, videoAspect, trackpadOnLeft, {kw, kh}, tw);
}

PanelLayout padFloat(Size size, PanelInsets safe, double videoAspect, bool trackpadOnLeft, double keySize) {
  const double side = std::max({safe.left, safe.right, floatingSpacing});
  const double width = size.width - 2 * side;
  // The keyboard, a trackpad of 200 and a 24-point gap side by side, in half the height.
  const double key = searchKeySize(keySize, [&](double k) {
    return width >= keyboardWidth(k) + padFloatMinTrackpad + 24 && rounded(size.height / 2) >= keyboardHeight(k);
  });
  const double kw = keyboardWidth(key);
  const double tw = std::min(width - kw - 24, std::max(rounded(size.width * 0.28), padFloatMinTrackpad));
  return overPicture(size, safe, videoAspect, trackpadOnLeft, {kw, keyboardHeight(key)}, tw);
}

Rect fraction(Rect rect, Size size) {
  if (!(size.width > 0) || !(size.height > 0)) return Rect{};
  return Rect{rect.minX() / size.width, rect.minY() / size.height, rect.width / size.width, rect.height / size.height};
}

Rect floating(std::optional<Rect> fraction, Rect fallback, Size size, Size minimum) {
  if (!fraction || !(size.width > 0) || !(size.height > 0)) return fallback;
  const double width = std::min(std::max(fraction->width * size.width, minimum.width), size.width);
  const double height = std::min(std::max(fraction->height * size.height, minimum.height), size.height);
  const double x = std::min(std::max(fraction->minX() * size.width, 0.0), size.width - width);
  const double y = std::min(std::max(fraction->minY() * size.height, 0.0), size.height - height);
  return Rect{x, y, width, height}.integral();
}

}  // namespace tavrin::PanelGeometry
