#include "platform/linux/detached_spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::linux {

bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments, std::string* error) {
  auto failed = [error](const std::string& words) {
    if (error) *error = words;
    return false;
  };
  // Everything the children need is made before the fork: after it, in a
  // process with threads, only async-signal-safe calls are allowed.
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The grandchild writes its exec error here; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return failed(std::string("no pipe: ") + std::strerror(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int forkError = errno;
    ::close(report[0]);
    ::close(report[1]);
    return failed(std::string("could not fork: ") + std::strerror(forkError));
  }
  if (child == 0) {
    ::setsid();
    // The grandchild is orphaned at once and reaped by init.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::execvp(argv[0], argv.data());
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int execError = 0;
  ssize_t n = 0;
  while ((n = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n > 0) return failed("could not start " + program + ": " + std::strerror(execError));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed("could not start " + program);
  return true;
}

}  // namespace platform::linux
