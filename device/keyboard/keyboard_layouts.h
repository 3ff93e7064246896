#pragma once

// The MacBook keyboard in its US and JIS forms, and how its rows are laid out
// on a panel: whole, folded around a vertical line, or as two halves.

#include <optional>
#include <vector>

#include "core/input_vocabulary.h"
#include "core/rect.h"
#include "device/keyboard/key_def.h"

namespace tavrin {

using KeyRow = std::vector<KeyDef>;

namespace KeyboardLayouts {

inline constexpr double rowUnits = 14.5;          // key units in every row of both layouts
inline constexpr double maxRowHeight = 42;        // lower bound of the default row-height cap
inline constexpr double roomyMaxRowHeight = 56;   // upper bound of the default row-height cap
inline constexpr double wideMaxRowHeight = 60;    // upper bound of rowHeight(width, splitGap)
inline constexpr double functionRowRatio = 0.62;  // the function row's height as a part of a row
inline constexpr double padding = 8;              // between the panel edge and the keys
inline constexpr double gap = 5;                  // between neighbouring keys and between rows
inline constexpr double foldKeyGap = 16;          // the key-free band at a fold line
// The panel height for rows of maxRowHeight: 42 × 5.62 + 2 × 8 + 5 × 5.
constexpr double fullHeight() { return 277.04; }

// The six rows of a layout, top to bottom: the function row, then five rows.
// Built once; every row totals `rowUnits`. The "arrows" key stands for the
// arrow cluster that `place` draws in its span.
const std::vector<KeyRow>& rows(KeyboardLayoutKind kind);

// The rows of `kind` as keys on a panel of `size`, row by row from the top,
// left to right within a row (a left half before its right half), the arrow
// keys in the order ◀ ▲ ▼ ▶.
//  - rowLimit caps the row height (default: rowHeightCap of the width);
//  - splitX alone folds the rows at that x (a row whose space bar it crosses
//    stays whole);
//  - splitX with halvesGap makes two halves that far apart; evenKey then gives
//    every key unit that width, each half laid out from its outer edge.
// A panel too low for the rows gives keys of height 0.
std::vector<PlacedKey> place(KeyboardLayoutKind kind, Size size, std::optional<double> rowLimit = std::nullopt,
                             std::optional<double> splitX = std::nullopt,
                             std::optional<double> halvesGap = std::nullopt,
                             std::optional<double> evenKey = std::nullopt);

// The four arrow keys as an inverted T in `area` with 1-point gaps, in the
// order ◀ ▲ ▼ ▶: up in the middle of the upper half, the others across the
// lower half.
void appendArrows(Rect area, std::vector<PlacedKey>& out);

struct HalfRow {
  KeyRow left;
  KeyRow right;
  bool operator==(const HalfRow&) const = default;
};

// Each row cut into a left and a right half: before the first of "F7", "7",
// "Y", "H", "N"; else through the middle of the first space bar; else after
// its first half of keys.
std::vector<HalfRow> halves(const std::vector<KeyRow>& rows);

struct HalfWidths {
  double left = 0;
  double right = 0;
  bool operator==(const HalfWidths&) const = default;
};

// The widths the widest left half and the widest right half of `kind` need
// when every key unit is `key` wide.
HalfWidths evenHalfWidths(KeyboardLayoutKind kind, double key);

// The row height a panel of this width allows: between maxRowHeight and
// roomyMaxRowHeight.
double rowHeightCap(double width);
// The panel height for rows of rowHeightCap(width).
double fullHeight(double width);
// The row height that lets the widest row fit this width beside a split gap,
// up to wideMaxRowHeight; 0 when not even a key of no width fits.
double rowHeight(double width, double splitGap);
// The panel height for rows of this height.
double height(double rowHeight);

}  // namespace KeyboardLayouts
}  // namespace tavrin
