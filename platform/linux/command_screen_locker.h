#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/child_process.h"
#include "platform/screen_locker.h"

namespace platform::linux {

// Locks the screen with the session manager's command ("loginctl
// lock-session") and, as the fallback, the desktop's screen-saver command
// ("xdg-screensaver lock"). The commands and their arguments are fixed;
// only the programs' names can be changed (tests give scripts of their
// own). Each run is killed at its time-out and always reaped.
class CommandScreenLocker final : public platform::ScreenLocker {
 public:
  struct Programs {
    // Bare names are looked up in PATH; paths are taken as they stand.
    std::string immediate = "loginctl";
    std::string fallback = "xdg-screensaver";
    double timeout = 5.0;
  };

  explicit CommandScreenLocker(std::shared_ptr<platform::ChildProcess> children)
      : CommandScreenLocker(std::move(children), Programs{}) {}
  CommandScreenLocker(std::shared_ptr<platform::ChildProcess> children, Programs programs)
      : children_(std::move(children)), programs_(std::move(programs)) {}

  bool available() override;
  std::optional<int> lockImmediate() override;
  std::optional<int> lockFallback() override;

  // Whether `program` names an executable file, directly or through PATH.
  static bool installed(const std::string& program);

 private:
  std::optional<int> run(const std::string& program, const char* argument);

  std::shared_ptr<platform::ChildProcess> children_;
  Programs programs_;
};

}  // namespace platform::linux
