#pragma once

#include <memory>
#include <optional>

#include "platform/cursor_source.h"
#include "platform/event_poster.h"

namespace platform {

// The synthetic screen's cursor: no picture, and the pointer where the
// events posted to `poster` (which posts nowhere) left it, so a device that
// moves the pointer sees where it went.
class SyntheticCursorSource final : public CursorSource {
 public:
  explicit SyntheticCursorSource(std::shared_ptr<EventPoster> poster) : poster_(std::move(poster)) {}

  std::shared_ptr<const CursorImage> currentCursor() override { return nullptr; }
  std::optional<ScreenPoint> pointerLocation() override {
    const auto at = poster_->pointerLocation();
    if (!at) return std::nullopt;
    return ScreenPoint{at->x, at->y};
  }

 private:
  std::shared_ptr<EventPoster> poster_;
};

}  // namespace platform
