#pragma once

#include <memory>

#include "core/clock.h"
#include "hostkit/input/space_navigator.h"
#include "platform/spaces.h"

namespace qel {

// Moves the system one desktop to the left or right when it can, and logs
// what it did or why not. Used on the input queue only.
class SpaceSwitcher {
 public:
  // `spaces` may be nothing (no display server): every move is then refused.
  SpaceSwitcher(std::shared_ptr<platform::Spaces> spaces, tavrin::ClockPtr clock)
      : spaces_(std::move(spaces)), clock_(std::move(clock)) {}

  void move(bool toRight);
  const SpaceNavigator& navigator() const { return navigator_; }

 private:
  std::shared_ptr<platform::Spaces> spaces_;
  tavrin::ClockPtr clock_;
  SpaceNavigator navigator_;
};

}  // namespace qel
