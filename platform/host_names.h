#pragma once

#include <optional>
#include <string>

namespace platform {

// The names this machine goes by. Any thread; each call reads afresh.
class HostNames {
 public:
  virtual ~HostNames() = default;
  // The name the user gave the machine to be shown ("Anna's laptop"), or
  // nothing when none is set.
  virtual std::optional<std::string> prettyName() = 0;
  // The network host name, or nothing when it cannot be read.
  virtual std::optional<std::string> hostName() = 0;
};

}  // namespace platform
