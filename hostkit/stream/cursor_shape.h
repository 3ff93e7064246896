#pragma once

#include <optional>
#include <string>

#include "core/text.h"
#include "platform/cursor_source.h"
#include "platform/png_codec.h"

namespace qel {

// The pointer's picture as a device that draws the pointer itself receives
// it: a PNG at twice the cursor's point size, its size and hot spot in
// points, and an identifier that names this exact picture.
struct CursorShape {
  // Lower-case hexadecimal, without leading zeros, of a 64-bit keyed hash of
  // the rendered pixels and the hot spot. The key is chosen once per run, so
  // one picture keeps its identifier for the whole run and almost surely
  // gets another in the next one.
  std::string id;
  tavrin::Bytes png;
  double width = 0;
  double height = 0;
  double hotX = 0;
  double hotY = 0;

  // Nothing for a cursor outside 1...256 points in either direction, or when
  // the picture cannot be made.
  static std::optional<CursorShape> of(const platform::CursorImage& cursor);

  bool operator==(const CursorShape&) const = default;
};

// A cursor drawn into a bitmap at twice its point size, with the picture's
// identifier. Rendering is cheap enough to do for every look at the cursor;
// the PNG is made only when the identifier is new.
struct RenderedCursor {
  static constexpr double smallest = 1;
  static constexpr double largest = 256;

  platform::RGBABitmap bitmap;  // premultiplied
  CursorShape shape;            // everything but the PNG

  static std::optional<RenderedCursor> of(const platform::CursorImage& cursor);
  // The shape with the bitmap encoded; nothing when that fails.
  std::optional<CursorShape> encoded() const;
};

}  // namespace qel
