#include "platform/linux/command_screen_locker.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "core/log.h"

namespace platform::linux {

namespace {

bool executableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string seconds(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

bool CommandScreenLocker::installed(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return executableFile(program);
  // Where the child's own lookup would search: PATH, or the system's
  // default list when PATH is unset.
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/bin:/usr/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry means the working folder.
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    if (executableFile(folder + "/" + program)) return true;
    start = end + 1;
  }
  return false;
}

bool CommandScreenLocker::available() { return installed(programs_.immediate) || installed(programs_.fallback); }

std::optional<int> CommandScreenLocker::lockImmediate() { return run(programs_.immediate, "lock-session"); }

std::optional<int> CommandScreenLocker::lockFallback() { return run(programs_.fallback, "lock"); }

std::optional<int> CommandScreenLocker::run(const std::string& program, const char* argument) {
  if (!installed(program)) return std::nullopt;
  platform::ChildProcess::Command command;
  command.program = program;
  command.arguments = {argument};
  command.timeout = programs_.timeout;
  // Neither command has anything to say on standard output.
  command.outputLimit = 64 * 1024;
  const auto result = children_->run(command);
  using End = platform::ChildProcess::Result::End;
  switch (result.end) {
    case End::exited:
      return result.exitCode;
    case End::signalled:
      return 128 + result.signal;
    case End::timedOut:
      tavrin::Log::info("screen lock: " + program + " did not end within " + seconds(programs_.timeout) +
                        " s and was stopped");
      return 128 + SIGKILL;
    case End::outputTooLarge:
      return 128 + SIGKILL;
    case End::notStarted:
    case End::stopped:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace platform::linux
