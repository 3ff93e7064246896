#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// This user's one running tray application, as later launches reach it:
// the first launch keeps listening, and each later one hands it what it was
// started with (one line each: a link, or reopenLine when it was given
// none) and ends. Only this user's launches get through.
class SingleInstance {
 public:
  // What a launch without links sends: show the clipboard window again.
  static constexpr const char* reopenLine = "reopen";

  virtual ~SingleInstance() = default;
  // `heard` receives each later launch's lines, in the order they were
  // sent, on a thread of the listener's own; what came before it was set is
  // handed over at once, within this call. Once.
  virtual void setOnLaunch(std::function<void(std::vector<std::string> lines)> heard) = 0;
};

}  // namespace platform
