#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cursor_source.h"

namespace platform::linux {

// The X server's cursor (XFixes) and pointer position, over a connection of
// its own. Without a reachable display it answers nothing.
//
// While someone follows changes, the connection listens for the server's
// cursor-change notices (XFixes) and for raw pointer motion (XInput 2.1 or
// later) and answers from what it last read until one of them arrives: a
// still screen then costs no round trip to the server. A pointer moved
// without motion (another program warping it) is caught by asking anyway
// every `askAtLeastEvery`.
class X11CursorSource final : public CursorSource, public std::enable_shared_from_this<X11CursorSource> {
 public:
  static constexpr double askAtLeastEvery = 0.25;

  // Connects to `display` (empty: $DISPLAY).
  static std::shared_ptr<X11CursorSource> open(const std::string& display = {});
  ~X11CursorSource() override;

  std::shared_ptr<const CursorImage> currentCursor() override;
  std::optional<ScreenPoint> pointerLocation() override;
  Following followChanges() override;
  bool connected() const { return display_ != nullptr; }
  // Round trips made for answers so far.
  int64_t serverAsks() const { return asks_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  class Follower;

  X11CursorSource() = default;
  // All under `mutex_`.
  void listen(bool on);
  void readNotices();
  bool fresh(Clock::time_point askedAt, bool changed) const;

  std::mutex mutex_;
  void* display_ = nullptr;  // the Xlib connection
  bool haveFixes_ = false;
  int fixesEventBase_ = 0;
  int inputOpcode_ = -1;  // XInput's major opcode when raw motion can be had
  int followers_ = 0;
  // What the notices said since the last ask.
  bool cursorChanged_ = true;
  bool pointerMoved_ = true;
  Clock::time_point cursorAskedAt_;
  Clock::time_point pointerAskedAt_;
  std::shared_ptr<const CursorImage> last_;  // reused while the server's serial stays
  std::optional<ScreenPoint> location_;
  std::atomic<int64_t> asks_{0};
};

}  // namespace platform::linux
