#pragma once

#include <functional>

namespace platform {

// Keeps the people at this machine from typing, clicking and pointing while
// the input the host posts for the device (and any other synthetic input)
// still arrives. Main thread.
//
// The blocker records what it took away and gives exactly that back: when
// blocking is switched off, when it is destroyed, and (through
// giveBackStoppedRun) at the next start after a run that could not.
class InputBlocker {
 public:
  // What happened when blocking was first wanted.
  enum class Start {
    blocking,     // local input is stopped from now on
    unavailable,  // the system offers no way to stop it; nothing changed
  };
  // What was found of an earlier run that ended while it blocked.
  enum class Leftover {
    none,      // nothing was left blocked (or nothing of it could be read)
    gaveBack,  // input an earlier run had blocked is back
  };

  virtual ~InputBlocker() = default;

  // Makes the block and turns it on. After `unavailable` nothing is kept, so
  // a later start tries again.
  virtual Start start() = 0;
  // After a start that gave `blocking`: turns the block on or off. Turning it
  // on again also stops input that appeared or was freed by someone else
  // since (a keyboard plugged in).
  virtual void setEnabled(bool enabled) = 0;
  // Called on the main thread whenever something outside took part of the
  // block away while it was on (a device was added or enabled again); the
  // owner then turns it on again when it still wants it. Set before start().
  virtual void onInterrupted(std::function<void()> interrupted) = 0;
  // Gives back what a run that ended while it blocked left blocked. Once, at
  // launch, before any start().
  virtual Leftover giveBackStoppedRun() = 0;
};

}  // namespace platform
