#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// The system cursor's picture.
struct CursorImage {
  // Names this cursor object: the same id is the same cursor (a changed
  // picture gets a new id). Compared instead of the pixels.
  uint64_t id = 0;
  // Bitmap size in pixels.
  int width = 0;
  int height = 0;
  // Pixels per point of the bitmap (1 on displays without scaling).
  double scale = 1;
  // Hot spot in points from the bitmap's top-left corner.
  double hotX = 0;
  double hotY = 0;
  // width x height x 4 bytes, rows top to bottom: red, green, blue, alpha,
  // sRGB with premultiplied alpha.
  std::vector<uint8_t> pixels;

  double pointWidth() const { return width / scale; }
  double pointHeight() const { return height / scale; }
  bool operator==(const CursorImage&) const = default;
};

// A place in global display coordinates: points, origin at the top left of the
// main display, y downwards.
struct ScreenPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Where the pointer is and what it looks like. Called from the main thread;
// each call answers quickly from the window system.
class CursorSource {
 public:
  virtual ~CursorSource() = default;
  // The current cursor, or nothing when it cannot be read.
  virtual std::shared_ptr<const CursorImage> currentCursor() = 0;
  // The pointer's position, or nothing when it cannot be read.
  virtual std::optional<ScreenPoint> pointerLocation() = 0;

  // Held by a caller that will ask many times a second from now on. While
  // any is held, a source may answer from what the window system announces
  // instead of asking it on every call; once the last is dropped, it asks
  // again each time. A source that always asks hands out nothing.
  using Following = std::shared_ptr<void>;
  virtual Following followChanges() { return nullptr; }
};

}  // namespace platform
