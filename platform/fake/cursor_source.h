#pragma once

#include <mutex>

#include "platform/cursor_source.h"

namespace platform::fake {

// A cursor and pointer position the test sets; counts how often it is read.
class CursorSource final : public platform::CursorSource {
 public:
  std::shared_ptr<const CursorImage> currentCursor() override {
    std::lock_guard lock(mutex_);
    ++cursorReads_;
    return cursor_;
  }
  std::optional<ScreenPoint> pointerLocation() override {
    std::lock_guard lock(mutex_);
    return location_;
  }

  void setCursor(std::shared_ptr<const CursorImage> cursor) {
    std::lock_guard lock(mutex_);
    cursor_ = std::move(cursor);
  }
  void setLocation(std::optional<ScreenPoint> location) {
    std::lock_guard lock(mutex_);
    location_ = location;
  }
  int cursorReads() const {
    std::lock_guard lock(mutex_);
    return cursorReads_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const CursorImage> cursor_;
  std::optional<ScreenPoint> location_;
  int cursorReads_ = 0;
};

}  // namespace platform::fake
