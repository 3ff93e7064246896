#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace platform::fake {

// Later launches as a test makes them: launch() hands the lines to the
// listener, on the caller's thread; false while none is set.
class SingleInstance final : public platform::SingleInstance {
 public:
  void setOnLaunch(std::function<void(std::vector<std::string> lines)> heard) override { heard_ = std::move(heard); }

  bool launch(std::vector<std::string> lines) {
    if (!heard_) return false;
    heard_(std::move(lines));
    return true;
  }

 private:
  std::function<void(std::vector<std::string>)> heard_;
};

}  // namespace platform::fake
