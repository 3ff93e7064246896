#include "hostkit/kit_host_status.h"

#include "hostkit/fit_control.h"
#include "hostkit/session_relays.h"
#include "platform/capture_backend.h"
#include "platform/event_poster.h"

namespace qel {

std::optional<std::string> KitHostStatus::tailscaleAddress() {
  return parts_.tailscaleAddress ? parts_.tailscaleAddress() : std::nullopt;
}

bool KitHostStatus::preflightScreenCapture() {
  auto backend = parts_.captureBackend ? parts_.captureBackend() : nullptr;
  return backend && backend->preflightScreenCapture();
}

bool KitHostStatus::canPostInput() {
  auto poster = parts_.poster.lock();
  return poster && poster->reachesSession();
}

void KitHostStatus::revertFit() {
  if (auto fit = parts_.fit.lock()) fit->revertFit();
}

void KitHostStatus::returnSound() {
  if (auto relays = parts_.relays.lock()) relays->returnSoundToMac();
}

void KitHostStatus::giveSoundBack() {
  if (auto relays = parts_.relays.lock()) relays->giveSoundBack();
}

}  // namespace qel
