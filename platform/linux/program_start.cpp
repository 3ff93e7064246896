#include "platform/linux/program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace platform::linux {

namespace {

// posix_spawn's two settings objects, destroyed once.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

}  // namespace

StartedProgram startProgram(const ProgramStart& start) {
  if (start.program.empty()) return {-1, ENOENT};
  // posix_spawn, not fork: the new process shares nothing it could trip on
  // with this process's other threads (a lock held in malloc), and copies
  // no page tables of a large host.
  SpawnSettings settings;
  // A descriptor given for a slot is copied there; a descriptor given for
  // its own slot loses its close-on-exec.
  const int streams[] = {start.input, start.output, start.error};
  for (int slot = 0; slot < 3; ++slot) {
    if (streams[slot] >= 0)
      posix_spawn_file_actions_adddup2(&settings.actions, streams[slot], slot);
    else
      posix_spawn_file_actions_addopen(&settings.actions, slot, "/dev/null", slot == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Every other descriptor, close-on-exec or not: one another thread (or a
  // library) opened without it is closed here all the same.
  posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);

  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&settings.attributes, &none);
  // Every signal this process ignores or handles is at its default in the
  // program. All bits, not sigfillset: that leaves out the C library's two
  // internal signals, which posix_spawn then leaves ignored in the program.
  sigset_t all;
  std::memset(&all, 0xff, sizeof all);
  posix_spawnattr_setsigdefault(&settings.attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  switch (start.group) {
    case ProgramStart::Group::same:
      break;
    case ProgramStart::Group::own:
      posix_spawnattr_setpgroup(&settings.attributes, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
      break;
    case ProgramStart::Group::session:
      flags |= POSIX_SPAWN_SETSID;
      break;
  }
  posix_spawnattr_setflags(&settings.attributes, flags);

  std::vector<std::string> words{start.program};
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool bare = start.program.find('/') == std::string::npos;
  const int failed = bare ? posix_spawnp(&pid, argv[0], &settings.actions, &settings.attributes, argv.data(), environ)
                          : posix_spawn(&pid, argv[0], &settings.actions, &settings.attributes, argv.data(), environ);
  if (failed != 0) return {-1, failed};
  return {pid, 0};
}

bool closeOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC ? true : ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0);
}

}  // namespace platform::linux
