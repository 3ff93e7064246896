#include "hostkit/screen_lock.h"

#include <string>

#include "core/log.h"

namespace qel {

using tavrin::Log;

void ScreenLock::lockNow(platform::ScreenLocker* locker) {
  if (locker) {
    if (const auto status = locker->lockImmediate()) {
      Log::info("lock: locked the Mac (" + std::to_string(*status) + ")");
      return;
    }
    if (locker->lockFallback()) {
      Log::info("lock: sent xdg-screensaver lock");
      return;
    }
  }
  Log::info("lock: could not lock the Mac (neither loginctl nor xdg-screensaver is installed)");
}

}  // namespace qel
