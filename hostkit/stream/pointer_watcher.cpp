#include "hostkit/stream/pointer_watcher.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel {
namespace {

// Source pixels and their weights for one destination pixel along one axis:
// bilinear when enlarging, the covered area when shrinking.
struct Tap {
  int index;
  float weight;
};

std::vector<std::vector<Tap>> taps(int source, int target) {
  std::vector<std::vector<Tap>> result(static_cast<size_t>(target));
  const double ratio = static_cast<double>(source) / target;
  for (int d = 0; d < target; ++d) {
    auto& list = result[static_cast<size_t>(d)];
    if (ratio <= 1) {
      const double center = std::clamp((d + 0.5) * ratio - 0.5, 0.0, static_cast<double>(source - 1));
      const int left = static_cast<int>(std::floor(center));
      const double f = center - left;
      list.push_back({left, static_cast<float>(1 - f)});
      if (f > 0 && left + 1 < source) list.push_back({left + 1, static_cast<float>(f)});
    } else {
      const double begin = d * ratio;
      const double end = (d + 1) * ratio;
      for (int s = static_cast<int>(std::floor(begin)); s < std::min<double>(std::ceil(end), source); ++s) {
        const double covered = std::min<double>(s + 1, end) - std::max<double>(s, begin);
        if (covered > 0) list.push_back({s, static_cast<float>(covered / ratio)});
      }
    }
  }
  return result;
}

int roundedSide(double v) { return std::max(1, static_cast<int>(std::min(std::round(v), 4096.0))); }

}  // namespace

std::optional<PointerShape> PointerWatcher::render(const platform::CursorImage& cursor, double scale) {
  if (cursor.width < 1 || cursor.height < 1 || !(cursor.scale > 0) || !(scale > 0) || !std::isfinite(scale) ||
      cursor.pixels.size() < static_cast<size_t>(cursor.width) * cursor.height * 4) {
    return std::nullopt;
  }
  PointerShape shape;
  shape.width = roundedSide(scale * cursor.pointWidth());
  shape.height = roundedSide(scale * cursor.pointHeight());
  shape.hotX = scale * cursor.hotX;
  shape.hotY = scale * cursor.hotY;
  shape.pixels.assign(static_cast<size_t>(shape.width) * shape.height * 4, 0);
  const auto columns = taps(cursor.width, shape.width);
  const auto rows = taps(cursor.height, shape.height);
  for (int y = 0; y < shape.height; ++y) {
    for (int x = 0; x < shape.width; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (const Tap& row : rows[static_cast<size_t>(y)]) {
        for (const Tap& column : columns[static_cast<size_t>(x)]) {
          const float w = row.weight * column.weight;
          const uint8_t* p = cursor.pixels.data() + (static_cast<size_t>(row.index) * cursor.width + column.index) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
        }
      }
      uint8_t* out = shape.pixels.data() + (static_cast<size_t>(y) * shape.width + x) * 4;
      for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(std::clamp(std::round(sum[c]), 0.0f, 255.0f));
    }
  }
  return shape;
}

void PointerWatcher::start(Bounds bounds, double scale, OnChange onChange) {
  std::weak_ptr<PointerWatcher> weak = weak_from_this();
  main_->post([weak, bounds, scale, onChange = std::move(onChange)] {
    auto self = weak.lock();
    if (!self) return;
    self->timer_.cancel();
    if (!self->following_) self->following_ = self->cursor_->followChanges();
    self->tick_ = 0;
    self->shape_.reset();
    self->shapeKey_.reset();
    self->last_.reset();
    self->timer_ = self->main_->every(interval, [weak, bounds, scale, onChange] {
      if (auto watcher = weak.lock()) watcher->look(bounds, scale, onChange);
    });
    self->look(bounds, scale, onChange);
  });
}

void PointerWatcher::stop() {
  std::weak_ptr<PointerWatcher> weak = weak_from_this();
  main_->post([weak] {
    if (auto self = weak.lock()) {
      self->timer_.cancel();
      self->following_.reset();
    }
  });
}

void PointerWatcher::refreshShape(double scale) {
  const auto cursor = cursor_->currentCursor();
  if (!cursor) return;
  if (shapeKey_ && shapeKey_->first == cursor->id && shapeKey_->second == scale) return;
  // Keyed before drawing: a cursor that cannot be drawn is not tried again
  // until the cursor or the scale changes.
  shapeKey_ = std::make_pair(cursor->id, scale);
  if (auto shape = render(*cursor, scale)) shape_ = std::make_shared<const PointerShape>(std::move(*shape));
}

void PointerWatcher::look(const Bounds& bounds, double scale, const OnChange& onChange) {
  if (tick_ % shapeEvery == 0) refreshShape(scale);
  tick_ += 1;
  const auto location = cursor_->pointerLocation();
  if (!location) return;
  PointerPlace place;
  if (shape_ && bounds.contains(*location)) {
    const double x = std::round(scale * (location->x - bounds.x) - shape_->hotX);
    const double y = std::round(scale * (location->y - bounds.y) - shape_->hotY);
    place = {true, static_cast<int>(std::clamp(x, -1e9, 1e9)), static_cast<int>(std::clamp(y, -1e9, 1e9))};
  }
  if (last_ && last_->first == shape_ && last_->second == place) return;
  last_ = std::make_pair(shape_, place);
  if (onChange) onChange(shape_, place);
}

}  // namespace qel
