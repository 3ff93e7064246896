#pragma once

#include <cstdint>
#include <functional>

#include "core/fit_state.h"

namespace qel {

// What the session server asks of the display fitter. Every call comes on the
// main thread.
class DisplayFitting {
 public:
  using Done = std::function<void(const tavrin::FitState&)>;
  virtual ~DisplayFitting() = default;
  // Fits the desktop to `width` x `height` points on physical display
  // `display` (0: none). `done` runs once with the outcome, at once or later
  // on the main thread, unless a newer apply supersedes this one first.
  virtual void apply(int width, int height, uint32_t display, bool modesOnly, Done done) = 0;
  // Gives back whatever fit is in force.
  virtual void restore() = 0;
  virtual bool isActive() const = 0;
};

}  // namespace qel
