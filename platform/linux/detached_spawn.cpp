#include "platform/linux/detached_spawn.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/linux/program_start.h"

namespace platform::linux {

bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments, std::string* error) {
  const auto started =
      startProgram({.program = program, .arguments = arguments, .group = ProgramStart::Group::session});
  if (!started) {
    if (error) *error = "could not start " + program + ": " + std::strerror(started.error);
    return false;
  }
  // Nobody waits for the program's end but this thread, which only reaps
  // it: it leaves no zombie, however long the user keeps it open. Without a
  // thread (none to be had) it stays a zombie once it ends; it started.
  try {
    std::thread([pid = started.pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return true;
}

}  // namespace platform::linux
