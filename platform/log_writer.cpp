#include "platform/log_writer.h"

#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>

#include "core/log_repeats.h"

namespace platform {

struct LogWriter::State {
  State(tavrin::ClockPtr clock, LogWriterOptions options)
      : clock(std::move(clock)),
        options(options),
        queue(options.maxLines, options.maxBytes),
        repeats(options.repeatWindow) {}

  // Writes the whole text, waiting for room in short slices so that a stop
  // is noticed; false once a stop's deadline has passed. A reader that is
  // gone (or an output that fails) loses the text and nothing else.
  bool writeOut(std::string_view text) {
    while (!text.empty()) {
      if (pastDeadline()) return false;
      pollfd p{options.fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, 100);
      if (ready < 0 && errno != EINTR) return true;
      if (ready <= 0) continue;
      if (p.revents & (POLLERR | POLLNVAL)) return true;
      // Pieces no larger than what a pipe takes at once when it polls
      // writable, so the write itself does not wait.
      const ssize_t n = ::write(options.fd, text.data(), std::min<size_t>(text.size(), PIPE_BUF));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return true;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool emit(const std::string& line, double wallSeconds) {
    if (options.systemLog) {
      static std::once_flag opened;
      std::call_once(opened, [] { openlog(tavrin::Log::subsystem, LOG_PID, LOG_USER); });
      syslog(LOG_NOTICE, "[%s] %s", tavrin::Log::category, line.c_str());
    }
    return writeOut(tavrin::Log::stamped(line, wallSeconds) + "\n");
  }

  bool pastDeadline() {
    std::lock_guard lock(mutex);
    return stopping && clock->uptime() >= deadline;
  }

  static std::string droppedLine(uint64_t count) {
    return "log: dropped " + std::to_string(count) + (count == 1 ? " line" : " lines");
  }

  void run() {
    bool ok = true;
    while (ok) {
      bool ending = false;
      {
        std::lock_guard lock(mutex);
        ending = stopping;
      }
      double wait = 0.5;
      if (auto due = repeats.deadline()) wait = std::max(0.001, *due - clock->now());
      auto entries = queue.take(ending ? 0 : wait);
      for (auto& entry : entries) {
        if (!ok) break;
        if (entry.droppedBefore > 0) {
          for (auto& line : repeats.add(droppedLine(entry.droppedBefore), entry.countOnly ? clock->now() : entry.time))
            ok = ok && emit(line, clock->now());
        }
        if (entry.countOnly) continue;
        for (auto& line : repeats.add(std::move(entry.line), entry.time)) ok = ok && emit(line, entry.time);
      }
      const double now = clock->now();
      if (auto summary = repeats.expire(ending && entries.empty() ? now + options.repeatWindow : now))
        ok = ok && emit(*summary, now);
      if (ending && entries.empty()) break;
    }
    std::lock_guard lock(mutex);
    finished = true;
    ended.notify_all();
  }

  tavrin::ClockPtr clock;
  const LogWriterOptions options;
  tavrin::LogQueue queue;
  tavrin::LogRepeats repeats;  // the writer thread's own
  std::mutex mutex;
  std::condition_variable ended;
  bool stopping = false;
  double deadline = 0;  // uptime
  bool finished = false;
};

LogWriter::LogWriter(tavrin::ClockPtr clock, LogWriterOptions options)
    : state_(std::make_shared<State>(std::move(clock), options)) {
  // The thread holds the state: a writer abandoned at a stop may still be
  // inside a write when this object is gone.
  std::thread([state = state_] { state->run(); }).detach();
  std::weak_ptr<State> weak = state_;
  previous_ = tavrin::Log::setSink([weak](std::string_view line) {
    if (auto state = weak.lock()) state->queue.push(std::string(line), state->clock->now());
  });
}

LogWriter::~LogWriter() {
  stop(1);
  tavrin::Log::setSink(std::move(previous_));
}

void LogWriter::stop(double seconds) {
  if (stopped_) return;
  stopped_ = true;
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->deadline = state_->clock->uptime() + seconds;
  lock.unlock();
  state_->queue.wake();
  lock.lock();
  // The thread gives up at the deadline between two slices of waiting; a
  // write that blocks anyway (a terminal) is left behind, never waited for.
  state_->ended.wait_for(lock, std::chrono::duration<double>(seconds + 0.5), [&] { return state_->finished; });
}

uint64_t LogWriter::dropped() const { return state_->queue.dropped(); }

}  // namespace platform
