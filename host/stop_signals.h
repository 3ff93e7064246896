#pragma once

#include <signal.h>

#include <functional>
#include <mutex>
#include <thread>

namespace qel::app {

// SIGINT and SIGTERM, waited for on a thread of its own from the first line
// of the process on: every thread made later blocks them, so only this one
// receives them. Until the host can stop in order, a stop signal calls the
// early handler (which ends the process at once: a start may wait for a
// slow disk or a desktop service, and a stop asked meanwhile must not wait
// with it); from handOver() on, it calls the handler given. A vanished
// peer's SIGPIPE is ignored.
class StopSignals {
 public:
  using Handler = std::function<void(int received)>;

  explicit StopSignals(Handler early);
  // Ends the waiting thread; a signal from then on stays pending.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Replaces the handler, early or not; called on the waiting thread, for
  // each signal.
  void handOver(Handler handler);

 private:
  void wait();

  sigset_t signals_;
  std::mutex mutex_;
  Handler handler_;
  bool ending_ = false;
  std::thread waiter_;
};

}  // namespace qel::app
