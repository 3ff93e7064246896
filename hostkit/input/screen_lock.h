#pragma once

#include "platform/screen_locker.h"

namespace qel {

// Locks this machine's screen: the session manager's lock, and the screen
// saver's when that is missing or answers anything but success. The device's
// lock action and the lock after the device has gone both go this way. Blocks
// its caller while a command runs: call it from a worker queue. Any thread.
class ScreenLock {
 public:
  enum class Outcome { locked, lockedByScreenSaver, failed };

  // Logs a retry and a failure ("screen lock failed: ..."), nothing when
  // the session manager locked.
  static Outcome lock(platform::ScreenLocker* locker);
  // The device has gone: lock(), and what came of it logged under "lock: ".
  static void lockNow(platform::ScreenLocker* locker);
};

}  // namespace qel
