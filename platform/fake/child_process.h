#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/child_process.h"

namespace platform::fake {

// A scripted child process: records every command and answers with what the
// test scripted, without starting anything. Thread-safe; the script may
// block (to hold a run open) since it runs on the caller's thread.
class ChildProcess final : public platform::ChildProcess {
 public:
  using Script = std::function<Result(const Command&)>;

  // Answers every later run; by default a run is not started.
  void setScript(Script script);
  // Shorthand: every run exits with `exitCode` after writing `output`.
  void answer(std::string output, int exitCode = 0);

  Result run(const Command& command) override;
  // Recorded like a run (time-out 0); starts nothing; fails with
  // `detachedError` when one is set.
  std::optional<std::string> startDetached(const std::string& program,
                                           const std::vector<std::string>& arguments) override {
    std::lock_guard lock(mutex_);
    commands_.push_back({program, arguments, 0});
    return detachedError;
  }
  std::optional<std::string> detachedError;

  std::vector<Command> commands() const;
  // The most runs that were in progress at one time.
  int mostAtOnce() const;

 private:
  mutable std::mutex mutex_;
  Script script_;
  std::vector<Command> commands_;
  int running_ = 0;
  int mostAtOnce_ = 0;
};

}  // namespace platform::fake
