#pragma once

#include <memory>
#include <unordered_map>

#include "hostkit/stream/mosaic_layout.h"
#include "platform/picture.h"

namespace qel {

// Puts the newest picture of every display of a mosaic onto one canvas. Each
// display is captured at its tile's size, so composing is row copies only:
// no scaling, no colour conversion. A display without a picture yet, and the
// canvas that no tile covers, stay black.
//
// Not thread-safe: every picture comes in on the one capture queue.
class MosaicComposer {
 public:
  // Canvases come from a pool of the layout's size.
  explicit MosaicComposer(MosaicLayout layout);
  // Canvases come from `pool`; with no pool, or one of another size than the
  // layout's, nothing is composed.
  MosaicComposer(MosaicLayout layout, std::shared_ptr<platform::PicturePool> pool);

  const MosaicLayout& layout() const { return layout_; }

  // Keeps `picture` as the newest of display `id` and returns a fresh canvas
  // of every display's newest picture, timed as `picture`; nothing when no
  // canvas can be had. A picture larger than its tile is cut at the tile's
  // right and bottom edges; a smaller one leaves the rest of the tile black.
  platform::PicturePtr compose(platform::PicturePtr picture, platform::DisplayID id);

 private:
  MosaicLayout layout_;
  std::shared_ptr<platform::PicturePool> pool_;
  std::unordered_map<platform::DisplayID, platform::PicturePtr> latest_;
};

}  // namespace qel
