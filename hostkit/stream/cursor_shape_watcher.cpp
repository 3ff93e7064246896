#include "hostkit/stream/cursor_shape_watcher.h"

namespace qel {

void CursorShapeWatcher::start(Handler handler) {
  main_->post([self = shared_from_this(), handler = std::move(handler)]() mutable {
    self->timer_.cancel();
    if (!self->following_) self->following_ = self->source_->followChanges();
    self->lastKey_.reset();
    self->lastCursor_.reset();
    self->handler_ = std::move(handler);
    std::weak_ptr<CursorShapeWatcher> weak = self;
    self->timer_ = self->main_->every(interval, [weak] {
      if (auto watcher = weak.lock()) watcher->check();
    });
    self->check();
  });
}

void CursorShapeWatcher::stop() {
  main_->post([self = shared_from_this()] {
    self->timer_.cancel();
    self->timer_ = {};
    self->following_.reset();
    self->handler_ = nullptr;
    self->lastKey_.reset();
    self->lastCursor_.reset();
  });
}

void CursorShapeWatcher::check() {
  if (!handler_) return;
  const auto cursor = source_->currentCursor();
  if (!cursor) return;
  // The same cursor object as last time: same picture, nothing to render.
  if (lastKey_ && lastCursor_ && (cursor == lastCursor_ || (cursor->id != 0 && cursor->id == lastCursor_->id))) {
    return;
  }
  const auto rendered = RenderedCursor::of(*cursor);
  if (!rendered) return;
  if (rendered->shape.id == lastKey_) {
    lastCursor_ = cursor;
    return;
  }
  auto shape = rendered->encoded();
  if (!shape) return;  // the next look tries again
  lastKey_ = rendered->shape.id;
  lastCursor_ = cursor;
  handler_(*shape);
}

}  // namespace qel
