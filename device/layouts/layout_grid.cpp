#include "device/layouts/layout_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin {
namespace {

// A whole number of cells within [lower, upper]; anything not a number gives
// lower. Kept in doubles until clamped, as a huge or undefined count has no
// integer.
int clampCells(double value, int lower, int upper) {
  if (!(value >= lower)) return lower;
  if (value > upper) return upper;
  return static_cast<int>(value);
}

// Whole cells that fit `length` points; 0 for a negative or undefined length.
int cellsAcross(double length) {
  return clampCells(std::trunc(length / LayoutGrid::cell), 0, std::numeric_limits<int>::max());
}

}  // namespace

LayoutGrid::LayoutGrid(int columns, int rows) : columns_(std::max(columns, 1)), rows_(std::max(rows, 1)) {}

LayoutGrid LayoutGrid::fitting(Size size) {
  const double width = std::isfinite(size.width) ? size.width : 0;
  const double height = std::isfinite(size.height) ? size.height : 0;
  return LayoutGrid(std::max(cellsAcross(width), 4), std::max(cellsAcross(height), 3));
}

Rect LayoutGrid::snap(Rect rect, GridCells minimum) const {
  const double cellWidth = 1.0 / columns_;
  const double cellHeight = 1.0 / rows_;
  const double widthCells = std::max(std::round(rect.width / cellWidth), double(minimum.columns));
  const double heightCells = std::max(std::round(rect.height / cellHeight), double(minimum.rows));
  const int width = clampCells(widthCells, 1, columns_);
  const int height = clampCells(heightCells, 1, rows_);
  const int left = clampCells(std::round(rect.x / cellWidth), 0, columns_ - width);
  const int top = clampCells(std::round(rect.y / cellHeight), 0, rows_ - height);
  return Rect{left * cellWidth, top * cellHeight, width * cellWidth, height * cellHeight};
}

Rect LayoutGrid::clamp(Rect rect, Size least) {
  const double width = std::min(std::max(least.width, rect.width), 1.0);
  const double height = std::min(std::max(least.height, rect.height), 1.0);
  const double x = std::min(std::max(rect.x, 0.0), 1 - width);
  const double y = std::min(std::max(rect.y, 0.0), 1 - height);
  return Rect{x, y, width, height};
}

Rect LayoutGrid::freeSpot(GridCells size, const std::vector<Rect>& taken) const {
  // A spot is at least one cell: a size of none would be a place for nothing.
  const int columns = std::clamp(size.columns, 1, columns_);
  const int rows = std::clamp(size.rows, 1, rows_);
  const double width = double(columns) / columns_;
  const double height = double(rows) / rows_;
  std::vector<Rect> shrunk;
  shrunk.reserve(taken.size());
  for (const auto& rect : taken) shrunk.push_back(rect.insetBy(0.001, 0.001));
  for (int row = 0; row <= rows_ - rows; ++row) {
    for (int column = 0; column <= columns_ - columns; ++column) {
      const Rect candidate{double(column) / columns_, double(row) / rows_, width, height};
      const bool free =
          std::none_of(shrunk.begin(), shrunk.end(), [&](const Rect& rect) { return rect.intersects(candidate); });
      if (free) return candidate;
    }
  }
  return Rect{0, 0, width, height};
}

}  // namespace tavrin
