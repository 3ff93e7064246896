#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Runs a program to completion and collects its standard output. The program
// is started directly with its arguments (never through a shell), so no
// argument can change what runs. The call blocks its caller until the child
// has ended or was killed; run it on a worker queue, never on a queue that
// must stay responsive. Every child is reaped before run() returns.
class ChildProcess {
 public:
  struct Command {
    // A path, or a bare name looked up in PATH.
    std::string program;
    std::vector<std::string> arguments;
    // Seconds until the child (and everything it started) is killed.
    double timeout = 4.0;
    // Standard output beyond this many bytes ends the child.
    size_t outputLimit = 1 << 20;
    bool operator==(const Command&) const = default;
  };

  struct Result {
    enum class End {
      exited,          // ended by itself; `exitCode` holds its status
      signalled,       // ended by a signal it did not get from us; `signal` holds it
      timedOut,        // still running at the time-out; killed
      outputTooLarge,  // wrote more than the limit; killed
      notStarted,      // could not be started; `error` says why
      stopped,         // ended, or not started, because the process is stopping (see stop())
    };
    End end = End::notStarted;
    int exitCode = -1;
    int signal = 0;
    // Standard output, at most the limit. Standard error is discarded.
    std::string output;
    std::string error;

    bool succeeded() const { return end == End::exited && exitCode == 0; }
    bool operator==(const Result&) const = default;
  };

  virtual ~ChildProcess() = default;
  virtual Result run(const Command& command) = 0;
  // Ends every child that run() waits for now (with all it started) and
  // answers every later run() at once, both with End::stopped: a process on
  // its way out must not wait for a desktop tool that is slow or hangs.
  // Called as the host stops, just before its workers are joined.
  virtual void stop() {}
  // Starts a program on its own, in a session of its own with its standard
  // streams on /dev/null, and leaves it: nobody waits for it or ends it.
  // Directly with its arguments, like run(). The error in words, or nothing
  // when it started.
  virtual std::optional<std::string> startDetached(const std::string& program,
                                                   const std::vector<std::string>& arguments) = 0;
};

}  // namespace platform
