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

// The status a reaper saw, shared with whoever still waits for it; a
// WatchStop's stop ends that wait too.
struct SpawnReaped {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<int> status;
  bool stopped = false;
};

// A wait registered with a WatchStop for as long as it lasts.
class WatchStopEntry {
 public:
  // False when the stop came already: nothing is to be started.
  static bool enter(WatchStop* stop, const std::shared_ptr<SpawnReaped>& reaped) {
    if (!stop) return true;
    std::lock_guard lock(stop->mutex_);
    if (stop->stopped_) return false;
    std::erase_if(stop->waiting_, [](const auto& held) { return held.expired(); });
    stop->waiting_.push_back(reaped);
    return true;
  }
  static void stopAll(WatchStop& stop) {
    std::vector<std::weak_ptr<SpawnReaped>> waiting;
    {
      std::lock_guard lock(stop.mutex_);
      stop.stopped_ = true;
      waiting.swap(stop.waiting_);
    }
    for (const auto& held : waiting)
      if (auto reaped = held.lock()) {
        std::lock_guard lock(reaped->mutex);
        reaped->stopped = true;
        reaped->ended.notify_all();
      }
  }
};

void WatchStop::stop() { WatchStopEntry::stopAll(*this); }

bool WatchStop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

namespace {

using Reaped = SpawnReaped;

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

WatchedSpawn spawnWatched(const std::string& program, const std::vector<std::string>& arguments, double seconds,
                          WatchStop* stop) {
  auto reaped = std::make_shared<Reaped>();
  if (!WatchStopEntry::enter(stop, reaped))
    return {WatchedSpawn::End::notStarted, -1, "not starting " + program + ": stopping"};
  auto outcome = startReaped(program, arguments, reaped);
  if (outcome.end == WatchedSpawn::End::notStarted) return outcome;
  std::unique_lock lock(reaped->mutex);
  const auto deadline = std::chrono::duration<double>(seconds > 0 ? seconds : 0);
  if (!reaped->ended.wait_for(lock, deadline, [&] { return reaped->status.has_value() || reaped->stopped; }) ||
      !reaped->status)
    return outcome;
  const int status = *reaped->status;
  if (status >= 0 && WIFEXITED(status)) return {WatchedSpawn::End::exited, WEXITSTATUS(status), ""};
  // A status that could not be read counts as a failure: nothing said it
  // was taken.
  return {WatchedSpawn::End::signalled, -1, ""};
}

}  // namespace platform::linux
