#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qel::app {

// The safety net under a stop: once begun, a stop that is not finished
// within `seconds` logs what it still waits for and hands that to
// `expired` (the process ends there with status 1), so that a service
// manager never keeps a process that ignores SIGTERM. Any thread.
class StopDeadline {
 public:
  static constexpr double limit = 10;

  StopDeadline(double seconds, std::function<void(const std::string& waitingFor)> expired);
  // Finishes it.
  ~StopDeadline();
  StopDeadline(const StopDeadline&) = delete;
  StopDeadline& operator=(const StopDeadline&) = delete;

  // The stop begins, waiting for `what`; later calls only say what it waits
  // for now (the count keeps its start).
  void waitingFor(const std::string& what);
  // The stop is done: nothing expires any more. Waits for a running
  // `expired` to return.
  void finish();

 private:
  void watch();

  const double seconds_;
  const std::function<void(const std::string&)> expired_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string waitingFor_;
  bool finished_ = false;
  std::thread watcher_;
};

}  // namespace qel::app
