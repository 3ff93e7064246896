#include "hostkit/stream/mosaic_layout.h"

#include <algorithm>
#include <cmath>

#include "hostkit/stream/video_pipeline.h"

namespace qel {
namespace {

// Far beyond any desktop; keeps every rounded value well inside an int.
constexpr double kMaxPixels = 1 << 30;

int toInt(double v) { return static_cast<int>(std::clamp(v, -kMaxPixels, kMaxPixels)); }

// The nearest even number, halves rounded away from zero.
int even(double v) { return 2 * toInt(std::round(v / 2)); }

bool finite(const tavrin::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace

std::optional<MosaicLayout> MosaicLayout::make(const std::vector<Display>& displays, double pixelsPerPoint,
                                               int64_t maxEdge) {
  if (displays.empty()) return std::nullopt;
  if (!std::isfinite(pixelsPerPoint) || pixelsPerPoint <= 0) return std::nullopt;
  tavrin::Rect bounds = displays.front().bounds;
  for (const auto& display : displays) bounds = bounds.united(display.bounds);
  if (!finite(bounds) || bounds.isEmpty()) return std::nullopt;

  const double unionWidth = std::round(pixelsPerPoint * bounds.width);
  const double unionHeight = std::round(pixelsPerPoint * bounds.height);
  if (unionWidth > kMaxPixels || unionHeight > kMaxPixels) return std::nullopt;
  const auto [canvasWidth, canvasHeight] =
      VideoPipeline::outputSize(static_cast<int>(unionWidth), static_cast<int>(unionHeight), maxEdge);

  MosaicLayout layout;
  layout.width = canvasWidth;
  layout.height = canvasHeight;
  layout.bounds = bounds;
  const double sx = canvasWidth / bounds.width;
  const double sy = canvasHeight / bounds.height;
  layout.tiles.reserve(displays.size());
  for (const auto& display : displays) {
    Tile tile;
    tile.id = display.id;
    tile.x = std::clamp(even(sx * (display.bounds.minX() - bounds.minX())), 0, canvasWidth - 2);
    tile.y = std::clamp(even(sy * (display.bounds.minY() - bounds.minY())), 0, canvasHeight - 2);
    tile.width = std::max(std::clamp(even(sx * display.bounds.width), 0, canvasWidth - tile.x), 2);
    tile.height = std::max(std::clamp(even(sy * display.bounds.height), 0, canvasHeight - tile.y), 2);
    layout.tiles.push_back(tile);
  }
  return layout;
}

}  // namespace qel
