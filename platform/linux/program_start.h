#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::linux {

// The one way this process starts another program. Whatever this process
// holds when it starts one (listening and connected sockets, pipes, files,
// signals blocked on the calling thread, signals it ignores or handles),
// the program gets exactly its standard input, output and error, every
// signal at its default disposition and an empty signal mask: a viewer or
// helper it starts keeps no port of the host open after the host quits and
// ends on a plain kill. Any thread; nothing runs in the new process before
// the program but the setup itself.
struct ProgramStart {
  // A path, run as it stands, or a bare name looked up in PATH.
  std::string program;
  std::vector<std::string> arguments{};
  // The descriptors that become its standard input, output and error;
  // -1 puts /dev/null there. Each is 3 or above, or the slot's own; one
  // passed here is kept for the program even where it is close-on-exec.
  int input = -1;
  int output = -1;
  int error = -1;
  enum class Group {
    // This process's group and session.
    same,
    // A process group of its own (it leads it), so it can be ended with all
    // it started.
    own,
    // A session of its own: the terminal's interrupt and hang-up that end
    // this process do not reach it.
    session,
  };
  Group group = Group::same;
};

struct StartedProgram {
  pid_t pid = -1;
  // Why it did not start (an errno value), 0 when it did.
  int error = 0;
  explicit operator bool() const { return pid > 0; }
};

// Starts the program; the caller reaps it.
StartedProgram startProgram(const ProgramStart& start);

// Sets close-on-exec on `fd`, for descriptors a library opened without it
// (Boost.Asio's sockets). False when it could not be set.
bool closeOnExec(int fd);

}  // namespace platform::linux
