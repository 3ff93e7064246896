#pragma once

#include <functional>

namespace platform {

// Whether this machine's screen is locked, and each change of it. Main
// thread. Where the system cannot say, the screen counts as unlocked.
class LockState {
 public:
  virtual ~LockState() = default;
  // The state now.
  virtual bool locked() = 0;
  // Calls `changed` on the main thread with each new state from now on;
  // the registration lasts as long as this object.
  virtual void watch(std::function<void(bool locked)> changed) = 0;
};

}  // namespace platform
