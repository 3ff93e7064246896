#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::linux {

// Starts `program` (a path, or a bare name looked up in PATH) with its
// arguments in a session of its own, its standard streams on /dev/null,
// as every program is started (see program_start.h), and leaves it: nobody
// waits for it or kills it, a thread of its own reaps it when it ends.
// For programs that may run as long as the user keeps them (the opener of
// a folder may run the file manager itself). False when it could not be
// started, with the reason in words in `error` when one is given.
bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments, std::string* error = nullptr);

// How a program started by spawnWatched stands once its deadline came.
struct WatchedSpawn {
  enum class End {
    notStarted,  // `error` says why
    exited,      // ended by itself in time; `exitCode` holds its status
    signalled,   // killed by a signal in time
    running,     // still running at the deadline, left to run on its own
  };
  End end = End::notStarted;
  int exitCode = -1;
  std::string error;
  // Ended with status 0, or still running: nothing said it failed.
  bool notFailed() const { return (end == End::exited && exitCode == 0) || end == End::running; }
};

struct SpawnReaped;

// Ends the waits of spawnWatched calls given it: once stopped, a wait under
// way returns at once as if its deadline had come (its program left to
// run), and a later call starts nothing. For a process on its way out,
// which must not wait for a desktop program. Any thread.
class WatchStop {
 public:
  void stop();
  bool stopped() const;

 private:
  friend class WatchStopEntry;
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::vector<std::weak_ptr<SpawnReaped>> waiting_;
};

// Starts the program as spawnDetached does and waits up to `seconds` for
// it to end, for openers that say with their status whether something took
// what they were given, but may also stay in the foreground with the
// program they handed it to. One still running then is left as
// spawnDetached leaves it, never killed. Blocks its caller: never on a
// queue that must stay responsive.
// With `stop`, its stop ends the wait early (see WatchStop).
WatchedSpawn spawnWatched(const std::string& program, const std::vector<std::string>& arguments, double seconds,
                          WatchStop* stop = nullptr);

}  // namespace platform::linux
