#pragma once

#include <functional>
#include <memory>

namespace platform {

// Tells when screens were added, removed, moved or resized. Main thread.
class ScreenChanges {
 public:
  // Holds a watch; dropping it ends the watch.
  class Watch {
   public:
    virtual ~Watch() = default;
  };

  virtual ~ScreenChanges() = default;
  // Calls `changed` on the main thread after each change while the returned
  // watch lives.
  virtual std::unique_ptr<Watch> watch(std::function<void()> changed) = 0;
};

}  // namespace platform
