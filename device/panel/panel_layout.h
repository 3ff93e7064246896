#pragma once

#include <optional>

#include "core/rect.h"

namespace tavrin {

// The safe-area insets of a screen.
struct PanelInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const PanelInsets&) const = default;
};

// Where the picture and the parts of the input panel go on one screen, in the
// screen's points (origin top left, y downwards).
struct PanelLayout {
  // Keyboard above the trackpad, or keyboard and trackpad side by side.
  enum class Arrangement { stacked, sideBySide };

  Arrangement arrangement = Arrangement::stacked;
  std::optional<double> foldY;  // the fold line, where the screen counts as folded
  Rect screenArea;              // reserved for the remote picture
  Rect video;                   // the picture fitted into screenArea
  Rect panel;
  Rect keyboard;  // or the swapped-in content of the clipboard list and the draft
  Rect trackpad;
  Rect modeButton;
  Rect settingsButton;
  Rect grabber;  // the drag handle band; zero when there is none
  Rect valley;   // the modifier strip, or the hinge band of a foldable; zero when none

  bool operator==(const PanelLayout&) const = default;
};

}  // namespace tavrin
