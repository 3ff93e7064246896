#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::linux {

// A guard: a small program that holds the read end of a pipe on its
// standard input and does its work when the pipe closes, that is when the
// process that started it ended, however it ended.
struct GuardProcess {
  pid_t pid = 0;
  // The write end, close-on-exec; closing it (or ending) wakes the guard.
  int pipe = -1;
};

// Starts `program` with `arguments` in a session of its own (the terminal's
// interrupt that ends this process does not end its guard), with nothing of
// this process open in it but its standard error. Nothing when it could
// not be started; `error` then says why.
std::optional<GuardProcess> startGuard(const std::string& program, const std::vector<std::string>& arguments,
                                       std::string* error = nullptr);

// The guard's side: blocks until the pipe on `fd` closes. The terminal's
// interrupt and hang-up are ignored meanwhile.
void waitForGuardPipe(int fd);

}  // namespace platform::linux
