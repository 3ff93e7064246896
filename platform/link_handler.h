#pragma once

#include <string>

namespace platform {

// Makes the desktop hand the application's links (the widget's copy links)
// to this program, the way the desktop registers a handler, without ever
// taking them from a program the user chose. It runs the desktop's own
// tools and blocks while they run: call it off the main thread.
class LinkHandler {
 public:
  virtual ~LinkHandler() = default;
  // What it found and did, in one line for the log.
  virtual std::string ensure() = 0;
};

}  // namespace platform
