#pragma once

#include "platform/widget_center.h"

namespace platform::linux {

// Nothing to ask: the widget program watches the container folder, into
// which every reloading write has just renamed a new "widget.json".
class WidgetCenter final : public platform::WidgetCenter {
 public:
  void reloadAllTimelines() override {}
};

}  // namespace platform::linux
