#include "platform/event_poster.h"

namespace platform {

namespace {

bool movesPointer(EventKind kind) {
  switch (kind) {
    case EventKind::mouseMoved:
    case EventKind::leftMouseDragged:
    case EventKind::rightMouseDragged:
    case EventKind::otherMouseDragged:
    case EventKind::leftMouseDown:
    case EventKind::leftMouseUp:
    case EventKind::rightMouseDown:
    case EventKind::rightMouseUp:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool DiscardingEventPoster::post(const InputEvent& event) {
  if (movesPointer(event.kind)) {
    std::lock_guard lock(mutex_);
    pointer_ = event.location;
  }
  return true;
}

std::optional<Point> DiscardingEventPoster::pointerLocation() {
  std::lock_guard lock(mutex_);
  return pointer_;
}

}  // namespace platform
