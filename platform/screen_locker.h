#pragma once

#include <optional>

namespace platform {

// Locks the screen through the session's own lock commands. Each call blocks
// its caller until the command has ended or was killed at its time-out: call
// it from a worker queue. A command that had to be killed, or ended by a
// signal, answers 128 plus the signal's number, as a shell reports it. Any
// thread.
class ScreenLocker {
 public:
  virtual ~ScreenLocker() = default;
  // Whether either way of locking is installed.
  virtual bool available() = 0;
  // The session manager's immediate lock: its exit status (0 when the
  // session was told to lock), or none when the command is not installed.
  virtual std::optional<int> lockImmediate() = 0;
  // The screen saver's lock, for when the immediate lock failed: its exit
  // status, or none when the command is not installed.
  virtual std::optional<int> lockFallback() = 0;
};

}  // namespace platform
