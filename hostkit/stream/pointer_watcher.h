#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/queue.h"
#include "hostkit/stream/pointer_shape.h"
#include "platform/cursor_source.h"

namespace qel {

// Follows the pointer 60 times a second on the main queue and reports each
// change of its picture (looked at 10 times a second, redrawn only when the
// cursor or the scale changes) or of its place in the captured picture.
class PointerWatcher : public std::enable_shared_from_this<PointerWatcher> {
 public:
  // The captured area in global display coordinates (points).
  struct Bounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool contains(platform::ScreenPoint p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  };
  using Shape = std::shared_ptr<const PointerShape>;
  using OnChange = std::function<void(Shape shape, PointerPlace place)>;

  static constexpr double interval = 1.0 / 60;
  static constexpr int shapeEvery = 6;

  PointerWatcher(tavrin::QueuePtr main, std::shared_ptr<platform::CursorSource> cursor)
      : main_(std::move(main)), cursor_(std::move(cursor)) {}
  // Ends the timer, which would otherwise keep running with nothing to do.
  ~PointerWatcher() { timer_.cancel(); }
  PointerWatcher(const PointerWatcher&) = delete;
  PointerWatcher& operator=(const PointerWatcher&) = delete;

  // Starts (or restarts) following; `scale` is picture pixels per point.
  // From any thread; the work runs on the main queue.
  void start(Bounds bounds, double scale, OnChange onChange);
  void stop();

  // The cursor's bitmap resampled to `scale`: w = round(scale x width in
  // points), each side at least 1. Nothing for a cursor without pixels.
  static std::optional<PointerShape> render(const platform::CursorImage& cursor, double scale);

 private:
  void look(const Bounds& bounds, double scale, const OnChange& onChange);
  void refreshShape(double scale);

  tavrin::QueuePtr main_;
  std::shared_ptr<platform::CursorSource> cursor_;
  // Main queue only.
  tavrin::TaskHandle timer_;
  platform::CursorSource::Following following_;
  int64_t tick_ = 0;
  Shape shape_;
  std::optional<std::pair<uint64_t, double>> shapeKey_;
  std::optional<std::pair<Shape, PointerPlace>> last_;
};

}  // namespace qel
