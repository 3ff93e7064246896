#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "hostkit/session/device_session.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/session_feature.h"
#include "hostkit/session/throttled_line.h"

namespace qel {

// The states of the Mac that travel to the active device, and the user's
// sound choices at the Mac, as a feature of the device session: the screen
// lock, the Japanese input source, and the device's sound paused, taken
// back to the Mac or given back to it. Each value is kept across sessions
// and sent only when it changes.
//
// The public calls may come from any thread and run on the server queue in
// call order. The session holds the relays weakly: the caller keeps them.
class SessionRelays : public SessionFeature, public std::enable_shared_from_this<SessionRelays> {
 public:
  // Makes the relays and registers them with the session.
  static std::shared_ptr<SessionRelays> make(const std::shared_ptr<DeviceSession>& session);
  SessionRelays(const SessionRelays&) = delete;
  SessionRelays& operator=(const SessionRelays&) = delete;

  // Any thread.
  void setLocked(bool value);
  void setInputJapanese(bool value);
  // The user takes the sound back to the Mac: no more sound is sent and the
  // device shows its sound as paused.
  void returnSoundToMac();
  // The user gives the sound back to the device, which then asks for it.
  void giveSoundBack();

  // Server queue: the device paused or resumed its sound, or a session began
  // or ended (false).
  void setSoundPaused(bool value);
  bool soundPaused() const { return soundPaused_; }
  // Server queue: the input source last reported, if any.
  const std::optional<bool>& inputJapanese() const { return inputJapanese_; }

  // The session's feature calls.
  void activated(const Activation& activation) override;
  void departed(const Departure& departure) override;
  bool handle(const tavrin::ClientMessage& message, const std::shared_ptr<Peer>& peer) override;

 private:
  explicit SessionRelays(const std::shared_ptr<DeviceSession>& session);
  // Runs `work` on the server queue with the session, holding the relays
  // until it has run.
  void onServerQueue(std::function<void(SessionRelays&, DeviceSession&)> work);

  std::shared_ptr<RemoteServer> server_;
  std::weak_ptr<DeviceSession> session_;
  bool soundPaused_ = false;
  std::optional<bool> inputJapanese_;
  // A flood of pauses from the device makes one line a second.
  ThrottledLine soundLine_{server_->queue(), server_->clock(), "sound pauses"};
};

}  // namespace qel
