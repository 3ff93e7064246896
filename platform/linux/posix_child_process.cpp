#include "platform/linux/posix_child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/detached_spawn.h"
#include "platform/linux/program_start.h"

namespace platform::linux {

namespace {

// Closes a descriptor once.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// Reaps `pid`, blocking when `block`. True once it was reaped.
bool reap(pid_t pid, bool block, int& status) {
  for (;;) {
    const pid_t done = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (done == pid) return true;
    if (done == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: someone else reaped it (SIGCHLD ignored); it has ended all the same.
    status = 0;
    return true;
  }
}

}  // namespace

ChildProcess::Result PosixChildProcess::run(const Command& command) {
  Result result;
  if (command.program.empty()) {
    result.error = "no program";
    return result;
  }
  if (stopping()) {
    result.end = Result::End::stopped;
    return result;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  Fd readEnd{pipeFds[0]};
  Fd writeEnd{pipeFds[1]};
  // Only our end reads without blocking; the child's end must block as usual.
  fcntl(readEnd.fd, F_SETFL, fcntl(readEnd.fd, F_GETFL) | O_NONBLOCK);

  // Its own process group, so that at the time-out the whole group goes;
  // standard input and error on /dev/null, standard output into the pipe.
  const auto started = startProgram({.program = command.program,
                                     .arguments = command.arguments,
                                     .output = writeEnd.fd,
                                     .group = ProgramStart::Group::own});
  writeEnd.reset();
  if (!started) {
    result.error = command.program + ": " + std::strerror(started.error);
    return result;
  }
  const pid_t pid = started.pid;
  int status = 0;
  {
    // A stop that came while it started ends it now.
    std::lock_guard lock(mutex_);
    running_.insert(pid);
    if (stopped_) kill(-pid, SIGKILL);
  }
  // Reaps it without waiting, off the list of runs in progress once it was.
  auto ended = [&] {
    std::lock_guard lock(mutex_);
    if (!reap(pid, false, status)) return false;
    running_.erase(pid);
    return true;
  };

  const double timeout = std::isfinite(command.timeout) ? std::max(command.timeout, 0.0) : 0.0;
  const double deadline = clock_->uptime() + timeout;
  Fd exitFd{pidfdOpen(pid)};
  bool pipeOpen = true;
  bool reaped = false;
  std::optional<Result::End> killedFor;

  // Reads what the pipe holds now; false once the output passed its limit.
  auto drain = [&]() -> bool {
    char buffer[16384];
    while (pipeOpen) {
      const ssize_t n = read(readEnd.fd, buffer, sizeof buffer);
      if (n > 0) {
        const size_t room = command.outputLimit - result.output.size();
        result.output.append(buffer, std::min(static_cast<size_t>(n), room));
        if (static_cast<size_t>(n) > room) return false;
      } else if (n == 0) {
        pipeOpen = false;
      } else if (errno != EINTR) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) pipeOpen = false;
        break;
      }
    }
    return true;
  };

  while (!reaped) {
    const double left = deadline - clock_->uptime();
    if (left <= 0) {
      killedFor = Result::End::timedOut;
      break;
    }
    int waitMs = static_cast<int>(std::ceil(std::min(left, 3600.0) * 1000));
    // Without a process descriptor the exit is noticed by looking now and then.
    if (exitFd.fd < 0) waitMs = std::min(waitMs, 20);
    pollfd watched[2];
    nfds_t count = 0;
    if (pipeOpen) watched[count++] = {readEnd.fd, POLLIN, 0};
    if (exitFd.fd >= 0) watched[count++] = {exitFd.fd, POLLIN, 0};
    const int ready = poll(watched, count, waitMs);
    if (ready < 0 && errno != EINTR) {
      killedFor = Result::End::timedOut;
      break;
    }
    if (!drain()) {
      killedFor = Result::End::outputTooLarge;
      break;
    }
    if (ended()) {
      reaped = true;
      // What it wrote before it ended is in the pipe now. A helper it left
      // behind may hold the pipe open: that is not waited for.
      if (!drain()) {
        result.end = Result::End::outputTooLarge;
        return result;
      }
    }
  }

  if (killedFor) {
    {
      std::lock_guard lock(mutex_);
      running_.erase(pid);
    }
    // The whole group, so that nothing the child started outlives it.
    kill(-pid, SIGKILL);
    reap(pid, true, status);
    result.end = *killedFor;
    return result;
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && stopping()) {
    result.end = Result::End::stopped;
  } else if (WIFSIGNALED(status)) {
    result.end = Result::End::signalled;
    result.signal = WTERMSIG(status);
  } else {
    result.end = Result::End::exited;
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

void PosixChildProcess::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  // Each is still unreaped (see ended above): its id is nobody else's.
  for (const pid_t group : running_) kill(-group, SIGKILL);
}

bool PosixChildProcess::stopping() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::optional<std::string> PosixChildProcess::startDetached(const std::string& program,
                                                            const std::vector<std::string>& arguments) {
  std::string error;
  if (spawnDetached(program, arguments, &error)) return std::nullopt;
  return error;
}

}  // namespace platform::linux
