#include "platform/linux/guard_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/program_start.h"

namespace platform::linux {

std::optional<GuardProcess> startGuard(const std::string& program, const std::vector<std::string>& arguments,
                                       std::string* error) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  // Its log lines go to standard error; whoever reads this process's
  // output until it ends must not wait for the guard.
  const auto started = startProgram({.program = program,
                                     .arguments = arguments,
                                     .input = ends[0],
                                     .error = STDERR_FILENO,
                                     .group = ProgramStart::Group::session});
  close(ends[0]);
  if (!started) {
    close(ends[1]);
    if (error) *error = program + ": " + std::strerror(started.error);
    return std::nullopt;
  }
  return GuardProcess{started.pid, ends[1]};
}

void waitForGuardPipe(int fd) {
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  char buffer[64];
  for (;;) {
    const auto got = read(fd, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
}

}  // namespace platform::linux
