#pragma once

#include <cstdio>
#include <cstdlib>

#include "core/queue.h"

// Stops a debug build at once where code that belongs to a queue runs
// anywhere else, naming the queue and the place; release builds check
// nothing. For the state a service keeps "on its queue only".
#ifdef NDEBUG
#define TAVRIN_ASSERT_ON_QUEUE(queue) ((void)0)
#else
#define TAVRIN_ASSERT_ON_QUEUE(queue) ::tavrin::detail::assertOnQueue(*(queue), __FILE__, __LINE__)
#endif

namespace tavrin::detail {

inline void assertOnQueue(const Queue& queue, const char* file, int line) {
  if (queue.isCurrent()) return;
  std::fprintf(stderr, "%s:%d: runs off its queue %s\n", file, line, queue.label().c_str());
  std::abort();
}

}  // namespace tavrin::detail
