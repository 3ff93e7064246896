#pragma once

#include <cstdio>
#include <cstdlib>

#include "core/queue.h"

// Stops the process at once where code that belongs to a queue runs
// anywhere else, naming the queue and the place. For the state a service
// keeps "on its queue only". The check is compiled in wherever
// TAVRIN_QUEUE_CHECKS is defined (the build option of that name, on in every
// build that runs the tests, optimised or not) and in builds without NDEBUG;
// a build for users leaves it out.
#if defined(TAVRIN_QUEUE_CHECKS) || !defined(NDEBUG)
#define TAVRIN_QUEUE_CHECKS_LIVE 1
#define TAVRIN_ASSERT_ON_QUEUE(queue) ::tavrin::detail::assertOnQueue(*(queue), __FILE__, __LINE__)
#else
#define TAVRIN_QUEUE_CHECKS_LIVE 0
#define TAVRIN_ASSERT_ON_QUEUE(queue) ((void)0)
#endif

namespace tavrin::detail {

inline void assertOnQueue(const Queue& queue, const char* file, int line) {
  if (queue.isCurrent()) return;
  std::fprintf(stderr, "%s:%d: runs off its queue %s\n", file, line, queue.label().c_str());
  std::abort();
}

}  // namespace tavrin::detail
