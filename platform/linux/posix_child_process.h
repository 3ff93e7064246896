#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>

#include "core/clock.h"
#include "platform/child_process.h"

namespace platform::linux {

// Children started with posix_spawn in a process group of their own, read
// through a pipe with poll, and reaped with waitpid. At the time-out or when
// the output passes its limit the whole group is killed, so a helper the
// child started cannot keep the pipe open.
class PosixChildProcess final : public platform::ChildProcess {
 public:
  explicit PosixChildProcess(tavrin::ClockPtr clock) : clock_(std::move(clock)) {}
  Result run(const Command& command) override;
  void stop() override;
  std::optional<std::string> startDetached(const std::string& program,
                                           const std::vector<std::string>& arguments) override;

 private:
  bool stopping();

  tavrin::ClockPtr clock_;
  // Guards stopped_ and running_: a child is added before anyone can stop
  // the run and removed before it is reaped, so stop() never signals a
  // process id the system has given to another.
  std::mutex mutex_;
  bool stopped_ = false;
  // The process groups of the runs in progress (each child leads its own).
  std::set<pid_t> running_;
};

}  // namespace platform::linux
