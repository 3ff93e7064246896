#pragma once

#include <atomic>

#include "platform/widget_center.h"

namespace platform::fake {

// Counts the reload requests.
class WidgetCenter final : public platform::WidgetCenter {
 public:
  void reloadAllTimelines() override { ++reloads_; }
  int reloads() const { return reloads_; }

 private:
  std::atomic<int> reloads_{0};
};

}  // namespace platform::fake
