#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/rect.h"
#include "platform/display_services.h"

namespace platform {

// One window covering a whole screen above every other window: never
// focused, transparent to the pointer, drawn with the curtain's own picture.
// It is made hidden. Main thread.
class CoverWindow {
 public:
  virtual ~CoverWindow() = default;
  // The window system's number for it, as the screen capture sees windows;
  // never 0.
  virtual uint32_t number() const = 0;
  virtual void setFrame(const tavrin::Rect& frame) = 0;
  // Shown above every other window, and raised again whenever another
  // window comes above it, until hidden.
  virtual void show() = 0;
  // Not shown, so whatever lies beneath is seen; the window is kept.
  virtual void hide() = 0;
  // Brought above every other window without taking the focus; nothing
  // visible while hidden.
  virtual void raise() = 0;

  // Where the cover stands in the window system now, whoever changed it.
  struct Standing {
    bool shown = false;
    tavrin::Rect frame;
    // No other window lies over any part of it.
    bool onTop = false;
    // Something no raise can go above shows over it (the screen's
    // compositing overlay, mapped by a program that composites nothing).
    bool overlaid = false;
    bool operator==(const Standing&) const = default;
  };
  virtual Standing standing() = 0;
};

// The screens the covers go on, and the way to make a cover. Main thread.
class CoverWindows {
 public:
  struct Screen {
    DisplayID display = 0;
    tavrin::Rect frame;
    bool operator==(const Screen&) const = default;
  };

  virtual ~CoverWindows() = default;
  // Every screen now, in the system's order; a screen whose display id
  // cannot be told is left out.
  virtual std::vector<Screen> screens() = 0;
  // A hidden cover for the screen; nothing when none can be made.
  virtual std::unique_ptr<CoverWindow> make(const Screen& screen) = 0;

  // Holds a watch; dropping it ends the watch.
  class Watch {
   public:
    virtual ~Watch() = default;
  };
  // While the watch lives, calls `changed` on the main thread after the
  // window system reported something that may have hidden, moved, resized
  // or covered a cover: a cover unmapped or configured by anyone, another
  // window mapped or restacked. Many reports at once make one call.
  virtual std::unique_ptr<Watch> watch(std::function<void()> changed) = 0;
};

}  // namespace platform
