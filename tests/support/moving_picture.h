#pragma once

#include <cstdint>

#include "platform/picture.h"

namespace tavrin::test {

// Fills an NV12 picture with screen-like content that changes with `frame`:
// a soft gradient, a grid of text-like strokes that scrolls, and a box that
// moves across. Deterministic, so two runs see the same pictures.
inline void paintMovingPicture(platform::Picture& picture, int frame) {
  const int w = picture.width();
  const int h = picture.height();
  uint8_t* luma = picture.data(0);
  const int ls = picture.stride(0);
  const int scroll = frame * 3;
  const int boxX = (frame * 17) % (w > 64 ? w - 64 : 1);
  const int boxY = (frame * 7) % (h > 64 ? h - 64 : 1);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = luma + static_cast<ptrdiff_t>(y) * ls;
    const int sy = y + scroll;
    const bool textRow = (sy / 4) % 5 < 3;
    for (int x = 0; x < w; ++x) {
      int v = 40 + (x * 120) / w + (y * 40) / h;
      if (textRow && ((x / 3) * 2654435761u ^ (sy / 20) * 40503u) % 7 < 3) v = 220 - (x * 7 + sy) % 60;
      if (x >= boxX && x < boxX + 64 && y >= boxY && y < boxY + 64) v = 200;
      row[x] = static_cast<uint8_t>(v < 16 ? 16 : v > 235 ? 235 : v);
    }
  }
  uint8_t* chroma = picture.data(1);
  const int cs = picture.stride(1);
  for (int y = 0; y < picture.planeHeight(1); ++y) {
    uint8_t* row = chroma + static_cast<ptrdiff_t>(y) * cs;
    for (int x = 0; x < picture.rowBytes(1); x += 2) {
      row[x] = static_cast<uint8_t>(128 + ((x + frame) % 64) / 4 - 8);
      row[x + 1] = static_cast<uint8_t>(128 + ((y + frame) % 48) / 4 - 6);
    }
  }
}

}  // namespace tavrin::test
