#pragma once

namespace platform {

// The desktop widgets of this application, as the system hosts them.
class WidgetCenter {
 public:
  virtual ~WidgetCenter() = default;
  // Asks every widget of this application to read its feed again. Any
  // thread; it never fails.
  virtual void reloadAllTimelines() = 0;
};

}  // namespace platform
