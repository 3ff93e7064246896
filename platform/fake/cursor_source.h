#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/cursor_source.h"

namespace platform::fake {

// A cursor and pointer position the test sets; counts how often it is read
// and how many followings are held.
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
  Following followChanges() override {
    auto count = following_;
    ++*count;
    return std::shared_ptr<char>(new char(0), [count](char* p) {
      delete p;
      --*count;
    });
  }

  void setCursor(std::shared_ptr<const CursorImage> cursor) {
    std::lock_guard lock(mutex_);
    cursor_ = std::move(cursor);
  }
  void setLocation(std::optional<ScreenPoint> location) {
    std::lock_guard lock(mutex_);
    location_ = location;
  }
  // How many of the handed-out followings are still held.
  int following() const { return *following_; }
  int cursorReads() const {
    std::lock_guard lock(mutex_);
    return cursorReads_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const CursorImage> cursor_;
  std::optional<ScreenPoint> location_;
  int cursorReads_ = 0;
  std::shared_ptr<std::atomic<int>> following_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace platform::fake
