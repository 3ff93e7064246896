#include "host/stop_signals.h"

#include <pthread.h>

namespace qel::app {

StopSignals::StopSignals(Handler early) : handler_(std::move(early)) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  signal(SIGPIPE, SIG_IGN);
  waiter_ = std::thread([this] { wait(); });
}

StopSignals::~StopSignals() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
}

void StopSignals::handOver(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void StopSignals::wait() {
  for (;;) {
    int received = 0;
    if (sigwait(&signals_, &received) != 0) continue;
    std::lock_guard lock(mutex_);
    if (ending_) return;
    if (handler_) handler_(received);
  }
}

}  // namespace qel::app
