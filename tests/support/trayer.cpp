#include "tests/support/trayer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

namespace tavrin::test {

std::unique_ptr<Trayer> Trayer::start(const std::string& display, std::string* error) {
  std::string variable = "DISPLAY=" + display;
  std::vector<char*> envp{variable.data(), nullptr};
  char program[] = "trayer";
  char edge[] = "--edge";
  char top[] = "top";
  char* argv[] = {program, edge, top, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, "trayer", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    if (error) *error = "trayer (tools/install-deps) did not start";
    return nullptr;
  }
  return std::unique_ptr<Trayer>(new Trayer(pid));
}

Trayer::~Trayer() {
  kill(pid_, SIGTERM);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace tavrin::test
