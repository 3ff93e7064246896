#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tavrin::test {

// A started child whose standard output is the read end of a pipe.
struct SpawnedChild {
  pid_t pid = 0;
  int output = -1;
};

// Starts `args` (a path, or a name looked up in PATH, first) with this
// process's environment and its standard output on a pipe; nothing when it
// could not start.
inline std::optional<SpawnedChild> spawnWithOutput(std::vector<std::string> args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (failed != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  return SpawnedChild{child, out[0]};
}

// Runs `args` (the program's path first) with this process's environment and
// returns what it wrote to standard output once it has ended; empty when it
// could not start.
inline std::string childOutput(std::vector<std::string> args) {
  const auto child = spawnWithOutput(std::move(args));
  if (!child) return {};
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(child->output, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  ::close(child->output);
  int status = 0;
  ::waitpid(child->pid, &status, 0);
  return said;
}

}  // namespace tavrin::test
