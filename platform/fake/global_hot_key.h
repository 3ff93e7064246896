#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/global_hot_key.h"

namespace platform::fake {

// Records the grabs; combinations a test marks as held elsewhere are
// refused, and press() stands for the user's chord.
class GlobalHotKey final : public platform::GlobalHotKey {
 public:
  using Combination = std::pair<uint32_t, uint32_t>;

  int grab(uint32_t keyCode, uint32_t modifiers) override {
    grabs.push_back({keyCode, modifiers});
    held.reset();
    if (elsewhere.contains({keyCode, modifiers})) return heldElsewhere;
    held = Combination{keyCode, modifiers};
    return grabbed;
  }
  void release() override { held.reset(); }
  void setOnPress(std::function<void()> pressed) override { pressed_ = std::move(pressed); }

  // The chord of the held combination; false when none is held.
  bool press() {
    if (!held || !pressed_) return false;
    pressed_();
    return true;
  }

  std::set<Combination> elsewhere;
  std::vector<Combination> grabs;
  std::optional<Combination> held;

 private:
  std::function<void()> pressed_;
};

}  // namespace platform::fake
