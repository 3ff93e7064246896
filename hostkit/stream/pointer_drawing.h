#pragma once

#include <memory>

#include "hostkit/stream/pointer_shape.h"
#include "platform/picture.h"

namespace qel {

// Draws the pointer into a copy of a captured picture, directly in NV12.
struct PointerDrawing {
  // A pool of pictures of that size for the copies; nothing for a bad size.
  static std::shared_ptr<platform::PicturePool> pool(int width, int height);

  // A picture from the pool holding a copy of `source`'s planes (and its
  // time), or nothing when the pool gives none or the sizes differ.
  static platform::PicturePtr copy(const platform::Picture& source, platform::PicturePool& pool);

  // Blends `shape` at `place` into `picture`, in place: source-over with
  // premultiplied sRGB, BT.709 video-range coefficients. Only the bitmap's
  // rectangle, clipped to the picture, is touched; chroma is taken from the
  // top-left pixel of each 2x2 block.
  static void draw(const PointerShape& shape, PointerPlace place, platform::Picture& picture);
};

}  // namespace qel
