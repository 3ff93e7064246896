#include "host/stop_deadline.h"

#include <chrono>

#include "core/log.h"

namespace qel::app {

StopDeadline::StopDeadline(double seconds, std::function<void(const std::string&)> expired)
    : seconds_(seconds), expired_(std::move(expired)) {}

StopDeadline::~StopDeadline() { finish(); }

void StopDeadline::waitingFor(const std::string& what) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  waitingFor_ = what;
  if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
}

void StopDeadline::finish() {
  std::thread watcher;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    watcher = std::move(watcher_);
  }
  changed_.notify_all();
  if (watcher.joinable()) watcher.join();
}

void StopDeadline::watch() {
  std::unique_lock lock(mutex_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds_);
  if (changed_.wait_until(lock, until, [this] { return finished_; })) return;
  const auto what = waitingFor_;
  lock.unlock();
  tavrin::Log::info("stopping: still waiting for " + what + " after " + std::to_string(static_cast<int>(seconds_)) +
                    " s; ending with status 1");
  if (expired_) expired_(what);
}

}  // namespace qel::app
