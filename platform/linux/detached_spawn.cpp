#include "platform/linux/detached_spawn.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/linux/program_start.h"

namespace platform::linux {

namespace {

// The status a reaper saw, shared with whoever still waits for it.
struct Reaped {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<int> status;
};

// Starts the program in a session of its own and gives it a thread that
// only reaps it, so it leaves no zombie however long the user keeps it
// open; the status goes to `reaped` when one is given. Without a thread
// (none to be had) it stays a zombie once it ends and is told as running.
WatchedSpawn startReaped(const std::string& program, const std::vector<std::string>& arguments,
                         const std::shared_ptr<Reaped>& reaped) {
  const auto started =
      startProgram({.program = program, .arguments = arguments, .group = ProgramStart::Group::session});
  if (!started)
    return {WatchedSpawn::End::notStarted, -1, "could not start " + program + ": " + std::strerror(started.error)};
  try {
    std::thread([pid = started.pid, reaped] {
      int status = 0;
      pid_t ended = -1;
      while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (!reaped) return;
      std::lock_guard lock(reaped->mutex);
      reaped->status = ended == pid ? status : -1;
      reaped->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
  }
  return {WatchedSpawn::End::running, -1, ""};
}

}  // namespace

bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments, std::string* error) {
  const auto started = startReaped(program, arguments, nullptr);
  if (started.end == WatchedSpawn::End::notStarted && error) *error = started.error;
  return started.end != WatchedSpawn::End::notStarted;
}

WatchedSpawn spawnWatched(const std::string& program, const std::vector<std::string>& arguments, double seconds) {
  auto reaped = std::make_shared<Reaped>();
  auto outcome = startReaped(program, arguments, reaped);
  if (outcome.end == WatchedSpawn::End::notStarted) return outcome;
  std::unique_lock lock(reaped->mutex);
  const auto deadline = std::chrono::duration<double>(seconds > 0 ? seconds : 0);
  if (!reaped->ended.wait_for(lock, deadline, [&] { return reaped->status.has_value(); })) return outcome;
  const int status = *reaped->status;
  if (status >= 0 && WIFEXITED(status)) return {WatchedSpawn::End::exited, WEXITSTATUS(status), ""};
  // A status that could not be read counts as a failure: nothing said it
  // was taken.
  return {WatchedSpawn::End::signalled, -1, ""};
}

}  // namespace platform::linux
