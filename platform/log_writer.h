#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/log.h"
#include "core/log_queue.h"

namespace platform {

struct LogWriterOptions {
  int fd = 2;              // where the lines go (standard error)
  bool systemLog = true;   // also to the system log
  size_t maxLines = 4096;  // queued lines beyond which new ones are dropped
  size_t maxBytes = 1u << 20;
  double repeatWindow = 1;  // identical lines within it are collapsed
};

// Takes over the log's output: every line goes into a bounded queue that one
// thread of its own writes out, so a reader that stalls (a full pipe, a
// stopped terminal) costs lines, counted and reported, but never stops a
// thread that logs. Repeated identical lines are collapsed on the way out.
// One writer at a time; it restores the log's previous output when it ends.
class LogWriter {
 public:
  explicit LogWriter(tavrin::ClockPtr clock, LogWriterOptions options = {});
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Writes out what is queued for at most `seconds`, then ends the thread;
  // what is left (and what is logged later) is dropped. Returns within about
  // `seconds` whatever the reader does. Once; the destructor does it too.
  void stop(double seconds);

  // Lines dropped so far because the queue was full.
  uint64_t dropped() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  tavrin::Log::Sink previous_;
  bool stopped_ = false;
};

}  // namespace platform
