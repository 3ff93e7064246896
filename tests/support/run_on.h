#pragma once

#include <future>
#include <type_traits>

#include "core/queue.h"

namespace tavrin::test {

// Runs `fn` on `queue` and waits for its result: for reading or changing
// state that lives on that queue from the test's own thread.
template <typename Fn>
auto runOn(Queue& queue, Fn fn) {
  std::promise<decltype(fn())> result;
  queue.post([&] {
    if constexpr (std::is_void_v<decltype(fn())>) {
      fn();
      result.set_value();
    } else {
      result.set_value(fn());
    }
  });
  return result.get_future().get();
}

}  // namespace tavrin::test
