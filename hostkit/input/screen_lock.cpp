#include "hostkit/input/screen_lock.h"

#include <string>

#include "core/log.h"

namespace qel {

using tavrin::Log;

ScreenLock::Outcome ScreenLock::lock(platform::ScreenLocker* locker) {
  if (!locker) {
    Log::info("screen lock failed: neither loginctl nor xdg-screensaver is installed");
    return Outcome::failed;
  }
  const auto status = locker->lockImmediate();
  if (status == 0) return Outcome::locked;
  if (status) Log::info("lock screen call answered " + std::to_string(*status) + "; trying xdg-screensaver");
  const auto fallback = locker->lockFallback();
  if (fallback == 0) return Outcome::lockedByScreenSaver;
  if (fallback) {
    Log::info("screen lock failed: xdg-screensaver answered " + std::to_string(*fallback));
  } else {
    Log::info(status ? std::string("screen lock failed: no xdg-screensaver")
                     : std::string("screen lock failed: neither loginctl nor xdg-screensaver is installed"));
  }
  return Outcome::failed;
}

void ScreenLock::lockNow(platform::ScreenLocker* locker) {
  switch (lock(locker)) {
    case Outcome::locked:
      Log::info("lock: locked this computer (0)");
      return;
    case Outcome::lockedByScreenSaver:
      Log::info("lock: sent xdg-screensaver lock");
      return;
    case Outcome::failed:
      Log::info("lock: could not lock this computer");
      return;
  }
}

}  // namespace qel
