#pragma once

#include <functional>
#include <utility>

#include "platform/input_blocker.h"

namespace platform::fake {

// A block a test can make unavailable, interrupt, or give a leftover of an
// earlier run; it tells how often it was started and whether it is on.
class InputBlocker final : public platform::InputBlocker {
 public:
  Start start() override {
    ++starts_;
    if (!available_) return Start::unavailable;
    started_ = true;
    on_ = true;
    return Start::blocking;
  }
  void setEnabled(bool enabled) override {
    if (started_) on_ = enabled;
    ++switches_;
  }
  void onInterrupted(std::function<void()> interrupted) override { interrupted_ = std::move(interrupted); }
  Leftover giveBackStoppedRun() override {
    ++leftoverChecks_;
    return std::exchange(leftover_, Leftover::none);
  }

  // Scripting.
  void setAvailable(bool available) { available_ = available; }
  void leaveBlocked() { leftover_ = Leftover::gaveBack; }
  // Something outside took part of the block away: the block is off until
  // its owner turns it on again.
  void interrupt() {
    on_ = false;
    if (interrupted_) interrupted_();
  }

  // Inspection.
  bool blocking() const { return on_; }
  bool started() const { return started_; }
  int starts() const { return starts_; }
  int switches() const { return switches_; }
  int leftoverChecks() const { return leftoverChecks_; }

 private:
  bool available_ = true;
  bool started_ = false;
  bool on_ = false;
  int starts_ = 0;
  int switches_ = 0;
  int leftoverChecks_ = 0;
  Leftover leftover_ = Leftover::none;
  std::function<void()> interrupted_;
};

}  // namespace platform::fake
