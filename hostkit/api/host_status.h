#pragma once

#include <optional>
#include <string>

namespace qel::api {

// What the application asks of the host about its own state, and the few
// commands the menu gives it. Main queue.
class HostStatus {
 public:
  virtual ~HostStatus() = default;

  // This machine's Tailscale address, if it has one (a walk of the network
  // interfaces).
  virtual std::optional<std::string> tailscaleAddress() = 0;
  // Whether the screen can be captured.
  virtual bool preflightScreenCapture() = 0;
  // Whether input from a device can be posted to this machine's session.
  virtual bool canPostInput() = 0;

  // The user gives the display its own size back.
  virtual void revertFit() = 0;
  // The user takes the sound back to this machine: no more sound is sent.
  virtual void returnSound() = 0;
  // The user gives the sound back to the device.
  virtual void giveSoundBack() = 0;
};

}  // namespace qel::api
