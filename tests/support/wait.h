#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tavrin::test {

// Polls `condition` until it holds or `seconds` pass. For conditions set by
// another thread; a test never sleeps a fixed time instead.
inline bool waitUntil(const std::function<bool()>& condition, double seconds = 10.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tavrin::test
