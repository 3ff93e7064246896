#pragma once

// The editor grid of a blank sheet: the sheet cut into equal cells, to which
// parts are sized, snapped and placed. Rectangles are in fractions of the
// sheet (0 to 1, origin top left, y downwards).

#include <vector>

#include "core/rect.h"

namespace tavrin {

// A size in grid cells.
struct GridCells {
  int columns = 1;
  int rows = 1;
  bool operator==(const GridCells&) const = default;
};

class LayoutGrid {
 public:
  static constexpr double cell = 48;  // side of a cell in points

  // Values below 1 are raised to 1, so a grid always has a cell to divide by.
  LayoutGrid(int columns, int rows);

  // As many whole cells as fit the sheet, at least 4 across and 3 down. A
  // size that is negative or not finite counts as 0.
  static LayoutGrid fitting(Size size);

  // Edges and size rounded to whole cells (halves away from zero), the size
  // at least `minimum` and at most the grid, the rectangle moved inside it.
  Rect snap(Rect rect, GridCells minimum) const;

  // Without a grid: the size at least `least` and at most the sheet, the
  // rectangle moved inside the sheet.
  static Rect clamp(Rect rect, Size least);

  // The first place of `size` cells, row by row from the top left, that
  // overlaps none of `taken` (parts that only touch do not count); the top
  // left corner when every place is taken.
  Rect freeSpot(GridCells size, const std::vector<Rect>& taken) const;

  int columns() const { return columns_; }
  int rows() const { return rows_; }

  bool operator==(const LayoutGrid&) const = default;

 private:
  int columns_;
  int rows_;
};

}  // namespace tavrin
