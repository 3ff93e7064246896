#include "hostkit/session/throttled_line.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/log.h"

namespace qel {

struct ThrottledLine::State {
  std::mutex mutex;
  tavrin::QueuePtr queue;
  tavrin::ClockPtr clock;
  std::string what;
  double period = 1;
  int burst = 1;
  // The current period, and the lines written at once in it.
  double periodStart = -std::numeric_limits<double>::infinity();
  int written = 0;
  // Lines held back in the current period, and the last of them.
  int64_t held = 0;
  std::string last;
  tavrin::TaskHandle flush;

  void writeHeld() {
    std::lock_guard lock(mutex);
    if (held == 0) return;
    std::string line = std::move(last);
    if (held > 1) line += " (and " + std::to_string(held - 1) + " more " + what + ")";
    held = 0;
    // The summary opens a period with no room left: a flood that goes on
    // gets one line a period.
    periodStart = clock->uptime();
    written = burst;
    tavrin::Log::info(line);
  }
};

ThrottledLine::ThrottledLine(tavrin::QueuePtr queue, tavrin::ClockPtr clock, std::string what, double period, int burst)
    : state_(std::make_shared<State>()) {
  state_->queue = std::move(queue);
  state_->clock = std::move(clock);
  state_->what = std::move(what);
  state_->period = period;
  state_->burst = std::max(burst, 1);
}

ThrottledLine::~ThrottledLine() { state_->flush.cancel(); }

void ThrottledLine::write(std::string line) {
  auto& s = *state_;
  std::lock_guard lock(s.mutex);
  const double now = s.clock->uptime();
  if (s.held == 0 && now - s.periodStart >= s.period) {
    s.periodStart = now;
    s.written = 0;
  }
  if (s.held == 0 && s.written < s.burst) {
    ++s.written;
    tavrin::Log::info(line);
    return;
  }
  s.last = std::move(line);
  if (s.held++ > 0) return;
  std::weak_ptr<State> weak = state_;
  s.flush = s.queue->postAfter(s.periodStart + s.period - now, [weak] {
    if (auto state = weak.lock()) state->writeHeld();
  });
}

}  // namespace qel
