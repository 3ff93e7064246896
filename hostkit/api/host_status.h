#pragma once

#include <optional>
#include <string>

#include "core/host_info.h"

namespace qel::api {

// Facts about this host for the menu and the windows. Any thread. Changes
// of the problems are told through HostEvents::problems.
class HostStatus {
 public:
  virtual ~HostStatus() = default;
  // This machine's Tailscale address, if it has one.
  virtual std::optional<std::string> tailscaleAddress() = 0;
  // Whether a token was saved before anyone asked for one (this run's first
  // look, or a run before).
  virtual bool hasSavedToken() = 0;
  // What a device is told about this machine.
  virtual tavrin::HostInfo hostInfo() = 0;
  // Looks again at what keeps devices away; listeners hear of a change.
  virtual void checkProblems() = 0;
};

}  // namespace qel::api
