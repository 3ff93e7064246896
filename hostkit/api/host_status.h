#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/fit_state.h"
#include "core/host_info.h"

namespace qel::api {

// Facts about this host for the menu and the windows, and the few commands
// the menu gives it. Changes of the problems are told through
// HostEvents::problems.
class HostStatus {
 public:
  virtual ~HostStatus() = default;
  // This machine's Tailscale address, if it has one (a walk of the network
  // interfaces).
  virtual std::optional<std::string> tailscaleAddress() = 0;
  // Whether a token was saved before anyone asked for one (this run's first
  // look, or a run before).
  virtual bool hasSavedToken() = 0;
  // What a device is told about this machine.
  virtual tavrin::HostInfo hostInfo() = 0;
  // Looks again at what keeps devices away; listeners hear of a change.
  virtual void checkProblems() = 0;
  // Whether the screen can be captured.
  virtual bool preflightScreenCapture() = 0;
  // Whether input from a device can be posted to this machine's session.
  virtual bool canPostInput() = 0;
  // This machine's name as users see it (also what its shelf rows name as
  // their source).
  virtual std::string machineName() = 0;
  // Sends one datagram on the local network, off the main queue, to learn
  // whether waking other machines can work here; `answer` gets, on the main
  // queue, nothing when it went out, else why not (`denied`: no permission).
  virtual void probeLocalNetwork(std::function<void(std::optional<tavrin::WakeRefusal>)> answer) = 0;

  // The user gives the display its own size back.
  virtual void revertFit() = 0;
  // The user takes the sound back to this machine: no more sound is sent.
  virtual void returnSound() = 0;
  // The user gives the sound back to the device.
  virtual void giveSoundBack() = 0;
};

}  // namespace qel::api
