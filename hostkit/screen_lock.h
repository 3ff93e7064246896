#pragma once

#include "platform/screen_locker.h"

namespace qel {

// Locks this machine's screen at once when the device has gone: the
// session manager's lock, whose status is only logged; without it the
// screen saver's lock. Blocks its caller while a command runs: call it from
// a worker queue. Any thread.
class ScreenLock {
 public:
  static void lockNow(platform::ScreenLocker* locker);
};

}  // namespace qel
