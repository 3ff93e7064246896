#include "hostkit/stream/mosaic_composer.h"

#include <algorithm>
#include <cstring>

#include "hostkit/stream/pointer_drawing.h"

namespace qel {
namespace {

using platform::Picture;

// Black in video range.
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kBlackChroma = 128;

void fill(Picture& canvas, int plane, uint8_t value) {
  std::memset(canvas.data(plane), value, static_cast<size_t>(canvas.stride(plane)) * canvas.planeHeight(plane));
}

void copyRows(const Picture& from, int plane, Picture& to, int toX, int toY, int rows, int bytes) {
  for (int j = 0; j < rows; ++j) {
    const uint8_t* source = from.data(plane) + static_cast<size_t>(j) * from.stride(plane);
    uint8_t* target = to.data(plane) + static_cast<size_t>(toY + j) * to.stride(plane) + toX;
    std::memcpy(target, source, static_cast<size_t>(bytes));
  }
}

// Copies `frame` into the tile's place. Tiles sit at even positions, so one
// chroma pair of the frame lands on one pair of the canvas.
void draw(const Picture& frame, const MosaicLayout::Tile& tile, Picture& canvas) {
  if (tile.x < 0 || tile.y < 0 || tile.x % 2 != 0 || tile.y % 2 != 0) return;
  const int rows = std::min({frame.height(), tile.height, canvas.height() - tile.y});
  const int columns = std::min({frame.width(), tile.width, canvas.width() - tile.x});
  if (rows <= 0 || columns <= 0) return;
  copyRows(frame, 0, canvas, tile.x, tile.y, rows, columns);
  // Rounded up, so that an odd last row or column keeps its colour; with the
  // tile at even coordinates this still ends inside the canvas.
  const int chromaRows = std::min(frame.planeHeight(1), (rows + 1) / 2);
  const int chromaBytes = std::min(frame.rowBytes(1), 2 * ((columns + 1) / 2));
  copyRows(frame, 1, canvas, tile.x, tile.y / 2, chromaRows, chromaBytes);
}

}  // namespace

MosaicComposer::MosaicComposer(MosaicLayout layout)
    : MosaicComposer(layout, PointerDrawing::pool(layout.width, layout.height)) {}

MosaicComposer::MosaicComposer(MosaicLayout layout, std::shared_ptr<platform::PicturePool> pool)
    : layout_(std::move(layout)), pool_(std::move(pool)) {}

platform::PicturePtr MosaicComposer::compose(platform::PicturePtr picture, platform::DisplayID id) {
  const double timestamp = picture ? picture->timestamp : 0;
  // Only a display with a tile is kept: any other picture would only pin a
  // capture buffer.
  const bool shown =
      std::any_of(layout_.tiles.begin(), layout_.tiles.end(), [id](const auto& tile) { return tile.id == id; });
  if (picture && shown) latest_[id] = std::move(picture);

  if (!pool_ || pool_->width() != layout_.width || pool_->height() != layout_.height) return nullptr;
  auto canvas = pool_->take();
  if (!canvas) return nullptr;
  fill(*canvas, 0, kBlackLuma);
  fill(*canvas, 1, kBlackChroma);
  // Later tiles are drawn over earlier ones where displays overlap (mirrors).
  for (const auto& tile : layout_.tiles) {
    const auto found = latest_.find(tile.id);
    if (found != latest_.end()) draw(*found->second, tile, *canvas);
  }
  canvas->timestamp = timestamp;
  return canvas;
}

}  // namespace qel
