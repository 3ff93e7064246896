#pragma once

#include <string_view>
#include <vector>

#include "app/look/palette.h"

namespace qel::app {

// A point of the mark's grid: 1024 × 1024 units, x to the right, y down.
struct MarkPoint {
  double x = 0;
  double y = 0;
  bool operator==(const MarkPoint&) const = default;
};

// One command of an outline, for whichever painter draws it.
struct PathCommand {
  enum class Kind { move, line, cubic, close };
  Kind kind = Kind::move;
  // A cubic's two control points; unused otherwise.
  MarkPoint control1;
  MarkPoint control2;
  // Where the command ends (unused by close).
  MarkPoint to;
  bool operator==(const PathCommand&) const = default;
};
using MarkPath = std::vector<PathCommand>;

// A reader of outline data that knows the absolute commands M, L, H, V, C
// and Z. It never fails: numbers it cannot read, commands it does not know
// and pairs or groups left incomplete are left out, and the rest is kept.
struct SVGPath {
  static MarkPath parse(std::string_view data);
};

// The mark's three colours, the same in every appearance.
struct MarkColours {
  static constexpr Colour paper{255, 248, 240};
  static constexpr Colour ink{23, 25, 31};
  static constexpr Colour yamabuki{244, 182, 63};
  // The frame's gradient in a dark appearance, top to bottom.
  static constexpr Colour frameTop{70, 71, 79};
  static constexpr Colour frameBottom{38, 39, 45};
};

// A rounded rectangle with circular corners.
struct MarkRoundedRect {
  double x, y, width, height, radius;
};

// The shapes of the mark on its grid, each read once and kept.
struct MarkShapes {
  static const MarkPath& sleeve();
  static const MarkPath& hand();
  static const std::vector<MarkPath>& creases();
  static const std::vector<MarkPath>& lines();
  static const MarkPath& cuff();
  static const MarkPath& dot();
  static constexpr MarkRoundedRect frame{0, 73.14, 694.86, 877.71, 97.28};
  // The creases drawn longer for the one-colour glyph.
  static const std::vector<MarkPath>& menuCreases();

  // The arm turns around this point; the drop jumps and squashes around its base.
  static constexpr MarkPoint armPivot{216, 563};
  static constexpr MarkPoint dotAnchor{853.5, 292.5};
  // The glyph shows the grid from (140, 140) to (1020, 940): aspect 1.1.
  static constexpr MarkRoundedRect glyphRegion{140, 140, 880, 800, 0};
  static constexpr double glyphAspect = 1.1;
  // The glyph's place in a space of width × height: the largest of its
  // aspect, centred.
  static MarkRoundedRect fitGlyph(double width, double height);
};

// The mark's moving parts: the arm's turn in degrees (clockwise on screen),
// the drop's lift in grid units (negative is up) and its scales.
struct MarkPose {
  double angle = 0;
  double dotY = 0;
  double dotScaleX = 1;
  double dotScaleY = 1;
  bool operator==(const MarkPose&) const = default;

  static constexpr MarkPose rest() { return {}; }
};

// A timing curve: a cubic Bézier from (0, 0) to (1, 1) with two control
// points, read as progress over time.
struct TimingCurve {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
  // The eased progress at `time` (both 0 to 1).
  double value(double time) const;

  static constexpr TimingCurve linear() { return {0, 0, 1, 1}; }
  static constexpr TimingCurve easeInOut() { return {0.42, 0, 0.58, 1}; }
  static constexpr TimingCurve easeOut() { return {0, 0, 0.58, 1}; }
};

// The wave: the arm rests, swings back, over and settles (0.85 s); the drop
// waits, jumps up stretched, falls squashed and settles (0.95 s).
struct MarkWave {
  static constexpr double duration = 0.95;
  // The pose `seconds` after the wave began; the rest pose before and after.
  static MarkPose pose(double seconds);
};

}  // namespace qel::app
