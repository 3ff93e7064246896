#pragma once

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
  std::optional<std::string> startDetached(const std::string& program,
                                           const std::vector<std::string>& arguments) override;

 private:
  tavrin::ClockPtr clock_;
};

}  // namespace platform::linux
