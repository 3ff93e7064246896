#pragma once

#include <memory>

namespace tavrin {

// Time as the services see it: handed in, never read from the system directly,
// so that a test can drive it.
class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic seconds since an arbitrary start (the system uptime).
  virtual double uptime() const = 0;
  // Wall-clock seconds since 1970.
  virtual double now() const = 0;
};

using ClockPtr = std::shared_ptr<Clock>;

class SystemClock final : public Clock {
 public:
  double uptime() const override;
  double now() const override;
};

}  // namespace tavrin
