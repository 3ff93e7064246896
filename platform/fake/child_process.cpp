#include "platform/fake/child_process.h"

#include <algorithm>

namespace platform::fake {

void ChildProcess::setScript(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void ChildProcess::answer(std::string output, int exitCode) {
  setScript([output = std::move(output), exitCode](const Command&) {
    Result result;
    result.end = Result::End::exited;
    result.exitCode = exitCode;
    result.output = output;
    return result;
  });
}

ChildProcess::Result ChildProcess::run(const Command& command) {
  Script script;
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(command);
    mostAtOnce_ = std::max(mostAtOnce_, ++running_);
    script = script_;
  }
  Result result;
  if (script) {
    result = script(command);
  } else {
    result.error = command.program + ": not scripted";
  }
  std::lock_guard lock(mutex_);
  --running_;
  return result;
}

std::vector<ChildProcess::Command> ChildProcess::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

int ChildProcess::mostAtOnce() const {
  std::lock_guard lock(mutex_);
  return mostAtOnce_;
}

}  // namespace platform::fake
