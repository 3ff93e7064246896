#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hostkit/api/host_status.h"

namespace platform {
class CaptureBackend;
class EventPoster;
}  // namespace platform

namespace qel {

class FitControl;
class SessionRelays;

// The host's status door over the kit's parts, each held weakly: once the
// kit is gone the commands do nothing and the checks answer as if nothing
// worked.
class KitHostStatus final : public api::HostStatus {
 public:
  struct Parts {
    std::function<std::optional<std::string>()> tailscaleAddress;
    // Asked for the capture's backend only when the screen is checked.
    std::function<std::shared_ptr<platform::CaptureBackend>()> captureBackend;
    std::weak_ptr<platform::EventPoster> poster;
    std::weak_ptr<FitControl> fit;
    std::weak_ptr<SessionRelays> relays;
  };
  explicit KitHostStatus(Parts parts) : parts_(std::move(parts)) {}

  std::optional<std::string> tailscaleAddress() override;
  bool preflightScreenCapture() override;
  bool canPostInput() override;
  void revertFit() override;
  void returnSound() override;
  void giveSoundBack() override;

 private:
  Parts parts_;
};

}  // namespace qel
