#include "hostkit/stream/pointer_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel {
namespace {

// Idle copies kept: one being drawn, one at the encoder, one spare.
constexpr size_t kPoolKeep = 3;

uint8_t toByte(float v) {
  const float r = std::round(v);  // halves away from zero
  return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

}  // namespace

std::shared_ptr<platform::PicturePool> PointerDrawing::pool(int width, int height) {
  return platform::PicturePool::make(width, height, kPoolKeep);
}

platform::PicturePtr PointerDrawing::copy(const platform::Picture& source, platform::PicturePool& pool) {
  if (source.width() != pool.width() || source.height() != pool.height()) return nullptr;
  platform::PicturePtr target = pool.take();
  if (!target) return nullptr;
  for (int plane = 0; plane < platform::Picture::planeCount; ++plane) {
    const int rows = std::min(source.planeHeight(plane), target->planeHeight(plane));
    if (source.stride(plane) == target->stride(plane)) {
      std::memcpy(target->data(plane), source.data(plane), static_cast<size_t>(source.stride(plane)) * rows);
    } else {
      const size_t bytes = static_cast<size_t>(std::min(source.rowBytes(plane), target->rowBytes(plane)));
      for (int row = 0; row < rows; ++row) {
        std::memcpy(target->data(plane) + static_cast<ptrdiff_t>(row) * target->stride(plane),
                    source.data(plane) + static_cast<ptrdiff_t>(row) * source.stride(plane), bytes);
      }
    }
  }
  target->timestamp = source.timestamp;
  target->grabSeconds = source.grabSeconds;
  target->convertSeconds = source.convertSeconds;
  return target;
}

void PointerDrawing::draw(const PointerShape& shape, PointerPlace place, platform::Picture& picture) {
  if (!place.visible || shape.width < 1 || shape.height < 1) return;
  if (shape.pixels.size() < static_cast<size_t>(shape.width) * shape.height * 4) return;
  const int width = picture.width();
  const int height = picture.height();
  // The bitmap's rows and columns that fall inside the picture.
  const int64_t firstRow = std::max<int64_t>(0, -static_cast<int64_t>(place.y));
  const int64_t endRow = std::min<int64_t>(shape.height, static_cast<int64_t>(height) - place.y);
  const int64_t firstColumn = std::max<int64_t>(0, -static_cast<int64_t>(place.x));
  const int64_t endColumn = std::min<int64_t>(shape.width, static_cast<int64_t>(width) - place.x);
  uint8_t* luma = picture.data(0);
  uint8_t* chroma = picture.data(1);
  const ptrdiff_t lumaStride = picture.stride(0);
  const ptrdiff_t chromaStride = picture.stride(1);
  for (int64_t i = firstRow; i < endRow; ++i) {
    const int64_t Y = place.y + i;
    const uint8_t* source = shape.pixels.data() + static_cast<size_t>(i) * shape.width * 4;
    uint8_t* lumaRow = luma + Y * lumaStride;
    uint8_t* chromaRow = chroma + (Y / 2) * chromaStride;
    const bool evenRow = Y % 2 == 0;
    for (int64_t j = firstColumn; j < endColumn; ++j) {
      const uint8_t* p = source + j * 4;
      const float a = static_cast<float>(p[3]) / 255.0f;
      if (a <= 0) continue;
      const float R = p[0];
      const float G = p[1];
      const float B = p[2];
      const float keep = 1.0f - a;
      const int64_t X = place.x + j;
      uint8_t& L = lumaRow[X];
      L = toByte(16.0f * a + 0.1826f * R + 0.6142f * G + 0.0620f * B + keep * static_cast<float>(L));
      if (evenRow && X % 2 == 0) {
        uint8_t& Cb = chromaRow[X];
        uint8_t& Cr = chromaRow[X + 1];
        Cb = toByte(128.0f * a - 0.1006f * R - 0.3386f * G + 0.4392f * B + keep * static_cast<float>(Cb));
        Cr = toByte(128.0f * a + 0.4392f * R - 0.3989f * G - 0.0403f * B + keep * static_cast<float>(Cr));
      }
    }
  }
}

}  // namespace qel
