#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/cursor_source.h"

namespace platform::linux {

// The X server's cursor (XFixes) and pointer position, over a connection of
// its own. Without a reachable display it answers nothing.
class X11CursorSource final : public CursorSource {
 public:
  // Connects to `display` (empty: $DISPLAY).
  static std::shared_ptr<X11CursorSource> open(const std::string& display = {});
  ~X11CursorSource() override;

  std::shared_ptr<const CursorImage> currentCursor() override;
  std::optional<ScreenPoint> pointerLocation() override;
  bool connected() const { return display_ != nullptr; }

 private:
  X11CursorSource() = default;

  std::mutex mutex_;
  void* display_ = nullptr;  // the Xlib connection
  bool haveFixes_ = false;
  std::shared_ptr<const CursorImage> last_;  // reused while the server's serial stays
};

}  // namespace platform::linux
