#pragma once

#include <optional>
#include <string>

namespace platform {

// What the desktop tells about its windows as a whole: which application is
// in front, and whether the windows can be moved aside to show the desktop.
// Every member may be called from any thread and never waits for the main
// thread.
class Workspace {
 public:
  virtual ~Workspace() = default;
  // The name of the application whose window is in front (its window class);
  // none when no window is in front or its name cannot be read.
  virtual std::optional<std::string> frontApplication() = 0;
  // Whether the desktop can be shown and hidden again.
  virtual bool canShowDesktop() = 0;
  // Shows the desktop, or brings the windows back when it is shown; false
  // when the request could not be sent.
  virtual bool toggleShowDesktop() = 0;
};

}  // namespace platform
