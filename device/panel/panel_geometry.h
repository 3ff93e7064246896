#pragma once

// How a screen is shared between the remote picture and the input panel: on a
// phone upright, sideways, folded or without a picture, and on a tablet.
// Pure arithmetic on points; nothing is kept between calls, so callers simply
// recompute on every change of size, insets, picture aspect or mode.

#include <array>
#include <optional>

#include "core/input_vocabulary.h"
#include "core/rect.h"
#include "device/keyboard/panel_mode.h"
#include "device/panel/fold_preference.h"
#include "device/panel/panel_layout.h"

namespace tavrin::PanelGeometry {

inline constexpr double openWidthToHeight = 0.6;   // an upright screen this wide counts as an opened foldable
inline constexpr double foldGap = 28;              // panel top below the fold (narrow); grabber height (wide)
inline constexpr double defaultPanelRatio = 0.46;  // share of the height for the panel
inline constexpr double pictureKeyboardGap = 8;
inline constexpr double grabberHeight = 32;
inline constexpr double hingeStripHeight = 52;
inline constexpr double valleyMinWidth = 600;  // folded screens this wide get the hinge band
inline constexpr double stripHeight = 44;      // the modifier strip
inline constexpr double roomyTrackpadShare = 0.48;
inline constexpr double bottomEdgeGap = 8;
inline constexpr double floatingButton = 44;  // side of the round mode and settings buttons
inline constexpr double floatingSpacing = 12;
inline constexpr double buttonTrackpadGap = 24;
inline constexpr double foldedShortcutShare = 0.36;
inline constexpr double splitMinTrackpad = 100;
struct KeyRange {
  double lower = 0;
  double upper = 0;
};
inline constexpr KeyRange padKeyRange{24, 56};  // the tablet key sizes, both ends included
inline constexpr double padKeyDefault = 44;
inline constexpr double padFloatMinTrackpad = 200;
inline constexpr Size floatMinimum{160, 120};    // smallest floating window
inline constexpr double padSplitMinWidth = 900;  // from this width a tablet offers the split layout
inline constexpr double sidewaysMinTrackpad = 110;
inline constexpr double sideColumnMinWidth = 250;
inline constexpr double sideByKindMinWidth = 640;
inline constexpr double uprightSplitGap = 64;  // between the halves of an upright split keyboard

// --- phones ---------------------------------------------------------------------

// The general layout: picture on top, panel of `mode` below (or beside it on
// a landscape screen with the MacBook keyboard); a band at the panel's top is
// the grabber, or the modifier strip with `strip`. videoAspect is the
// picture's width over height, 0 or less when unknown; panelRatio the share
// of the height for the panel; keyboardScale a factor on the MacBook height.
PanelLayout compute(Size size, PanelInsets safe, double videoAspect, FoldPreference fold, double panelRatio,
                    double keyboardScale, PanelMode mode, bool strip);

// Whether an upright screen is treated as an opened foldable.
bool isFolded(Size size, FoldPreference preference);

struct CornerInsets {
  double side = 0;
  double bottom = 0;
  bool operator==(const CornerInsets&) const = default;
};
// How far the corner buttons keep from the sides and the bottom.
CornerInsets cornerInsets(bool rounded);

// The largest rectangle of `aspect` centred in `area`, made integral; the
// area itself when the aspect is unknown or the area empty.
Rect fitted(double aspect, Rect area);

// The side-column layout rule: a landscape screen wide enough for the
// trackpad mode.
bool usesSideLayout(Size size, std::optional<PanelMode> mode);

struct ButtonPair {
  Rect mode;
  Rect settings;
  bool operator==(const ButtonPair&) const = default;
};
// The two round buttons in the side margin on the camera's side (the wider
// inset when cameraOnLeft is not known); on the left the settings button ends
// at `lowest`, on the right both sit at the top.
ButtonPair sidewaysButtons(Size size, PanelInsets safe, double lowest, std::optional<bool> cameraOnLeft);

// Landscape: a small picture on top, a wide input panel below.
PanelLayout landscapeInput(Size size, PanelInsets safe, double videoAspect, double keyboardScale, PanelMode mode,
                           bool strip);

// Landscape: the picture on one side, a column with the modifier row and the
// trackpad on the other (the side away from the camera unless columnOnLeft
// says). With `fill` the picture ignores the safe area.
PanelLayout landscapeSide(Size size, PanelInsets safe, double videoAspect, bool cameraOnLeft,
                          std::optional<bool> columnOnLeft, bool fill, bool strip);

// --- no picture ----------------------------------------------------------------------

// Upright: keyboard in the upper half, trackpad in the lower; with keysAway
// the trackpad takes the whole height.
PanelLayout inputOnly(Size size, PanelInsets safe, double keyboardScale, PanelMode mode, bool keysAway);

struct FoldedInput {
  PanelLayout layout;
  Rect shortcuts;                  // the shortcut pad, centred in the upper half
  std::array<Rect, 2> scrollPads;  // left and right of it
  bool operator==(const FoldedInput&) const = default;
};
// An opened foldable: shortcut and scroll pads above the fold, keyboard and
// trackpad below.
FoldedInput inputOnlyFolded(Size size, PanelInsets safe, double keyboardScale, PanelMode mode);

struct RowLayout {
  PanelLayout layout;
  double rowHeight = 0;  // the key row unit for placing the keys
  bool operator==(const RowLayout&) const = default;
};
// Sideways: a keyboard band that keysLower (0 top … 1 bottom) moves down the
// free height, and a centred trackpad under it.
RowLayout inputOnlySideways(Size size, PanelInsets safe, PanelMode mode, bool keysAway, double keysLower);

struct SplitLayout {
  PanelLayout layout;
  double rowHeight = 0;
  double halvesGap = 0;  // between the two keyboard halves
  bool operator==(const SplitLayout&) const = default;
};
// Sideways: keyboard halves at the bottom, a narrow trackpad between them.
SplitLayout inputOnlySplit(Size size, PanelInsets safe);

// --- tablets -------------------------------------------------------------------------

// MacBook keys in two halves at the bottom with a trackpad between them;
// with `overlay` the picture fills the screen under everything. keySize is
// the user's key size, lowered until the keyboard fits.
SplitLayout padSplit(Size size, PanelInsets safe, double videoAspect, bool overlay, KeyboardLayoutKind kind,
                     double keySize);

// The kana flick keyboard beside a trackpad, over the whole-screen picture.
PanelLayout padFlick(Size size, PanelInsets safe, double videoAspect, bool trackpadOnLeft, double keySize);

// A compact MacBook keyboard beside a trackpad, over the whole-screen picture.
// Where even the smallest keys do not fit, the trackpad width is left as the
// arithmetic gives it.
PanelLayout padFloat(Size size, PanelInsets safe, double videoAspect, bool trackpadOnLeft, double keySize);

// A floating rectangle kept as fractions of its screen, so it stays in place
// across size changes: `fraction` gives the fractions, `floating` turns them
// back into a whole-point rectangle inside the screen, at least `minimum` in
// size (the default when no fraction is known or the screen is empty).
Rect fraction(Rect rect, Size size);
Rect floating(std::optional<Rect> fraction, Rect fallback, Size size, Size minimum);

}  // namespace tavrin::PanelGeometry
