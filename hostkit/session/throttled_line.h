#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/queue.h"

namespace qel {

// A log line written in answer to outside events that may come by the
// thousand: the first `burst` lines of each period are written at once, the
// rest of that period are counted and summed up in one line when it ends (the
// last of them followed by "(and N more <what>)"). While lines keep coming
// past the burst, that summary is the one line of each period. Any thread;
// the summary is written on `queue`.
class ThrottledLine {
 public:
  ThrottledLine(tavrin::QueuePtr queue, tavrin::ClockPtr clock, std::string what, double period = 1, int burst = 1);
  ~ThrottledLine();
  ThrottledLine(const ThrottledLine&) = delete;
  ThrottledLine& operator=(const ThrottledLine&) = delete;

  void write(std::string line);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qel
