#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/queue.h"
#include "hostkit/api/curtain_handling.h"
#include "hostkit/session/device_session.h"
#include "hostkit/session/peer.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/session_feature.h"
#include "hostkit/session/throttled_line.h"

namespace qel {

// The server's side of the curtain, a feature of the device session: raises
// and lowers it on the active device's request, answers the device, keeps
// a watch that counts a silent device as gone while the curtain is up,
// opens the curtain (locking the Mac first when the device went) when its
// graces say so, and lets it turn see-through while the Mac is locked.
//
// Its state lives here and is touched on the server queue only; the curtain
// object is driven on the main queue.
class CurtainControl : public SessionFeature, public std::enable_shared_from_this<CurtainControl> {
 public:
  // How often the watch looks for a silent device.
  static constexpr double watchPeriod = 2;
  // Between asking the Mac to lock and taking the cover away, so the desktop
  // is never seen unlocked.
  static constexpr double openAfterLock = 1.5;
  // When the screen has still not said it is locked this long after the
  // request, the cover leaves anyway.
  static constexpr double openWithoutLock = 5;
  static constexpr const char* lockReason = "the curtain was closed when the phone went";

  struct Setup {
    // The curtain itself; without one every raise is answered "failed".
    std::shared_ptr<CurtainHandling> curtain;
    // Whether a curtain may be raised here; without an answer it may not.
    std::function<bool()> allowed;
    // Seconds without a word from the device behind the curtain before it
    // counts as gone.
    double silence = 10;
    // Seconds a lost device has to come back before the curtain comes down.
    double grace = 20;
    // Seconds a device that came back has to ask for the curtain again.
    double reask = 3;
  };

  // Makes the control and registers it with the session, which holds it
  // weakly: the caller keeps it.
  static std::shared_ptr<CurtainControl> make(const std::shared_ptr<DeviceSession>& session, Setup setup);
  ~CurtainControl() override;
  CurtainControl(const CurtainControl&) = delete;
  CurtainControl& operator=(const CurtainControl&) = delete;

  // The active device asked to raise (`on`) or open the curtain. Server queue.
  void setCurtain(bool on, bool blockInput, const std::shared_ptr<Peer>& peer);
  // Takes the curtain down unless it is down already; with `lockFirst` the
  // Mac is locked (when it is not) and the cover leaves once the screen is
  // locked, at the earliest 1.5 s and at the latest 5 s after the request.
  // Server queue.
  virtual void lowerCurtain(bool lockFirst);
  // Replaces the curtain object. Server queue.
  void useCurtain(std::shared_ptr<CurtainHandling> curtain) { setup_.curtain = std::move(curtain); }

  // Server-queue state: whether the curtain is (being) raised, when the
  // device last asked for it, and whether the silence watch runs.
  bool on() const { return on_; }
  double askedAt() const { return askedAt_; }
  bool watching() const { return watch_.valid() && !watch_.cancelled(); }

  // The session's feature calls.
  void activated(const Activation& activation) override;
  void departed(const Departure& departure) override;
  bool handle(const tavrin::ClientMessage& message, const std::shared_ptr<Peer>& peer) override;
  void lockChanged(bool locked) override;

 protected:
  CurtainControl(const std::shared_ptr<DeviceSession>& session, Setup setup);

  bool on_ = false;
  double askedAt_ = -1;
  // Raised by every raise and lowering: a grace that comes due after one no
  // longer applies.
  uint64_t ticket_ = 0;

 private:
  void raise(bool blockInput, const std::shared_ptr<Peer>& peer);
  void raised(const std::optional<std::string>& failure, const std::weak_ptr<Peer>& peer);
  // The curtain came down by itself: the device is told it is off.
  void fell(const std::string& refusal);
  void open();
  bool waitsForLock(uint64_t ticket) const;
  void lockWaitEnded();
  void startWatch();
  void stopWatch();
  void watchTick();
  // Runs `work` after `seconds` on the server queue while this control exists.
  void later(double seconds, std::function<void(CurtainControl&)> work);
  // Hands `work` to the curtain on the main queue. Only the latest request
  // waiting there runs: a flood of asks makes one hand-off at a time, not
  // one per ask, and what runs is what was asked last.
  void toCurtain(std::function<void()> work);
  static void answer(const std::shared_ptr<Peer>& peer, bool on, std::optional<std::string> reason);

  std::shared_ptr<RemoteServer> server_;
  std::weak_ptr<DeviceSession> session_;
  Setup setup_;
  tavrin::TaskHandle watch_;
  // A lowering waiting for the screen to lock: its ticket, and whether the
  // shortest wait has passed.
  struct LockWait {
    uint64_t ticket = 0;
    bool delayOver = false;
  };
  std::optional<LockWait> lockWait_;
  // The request waiting for the main queue, shared with the hand-off there.
  struct Handoff {
    std::mutex mutex;
    std::function<void()> waiting;
    bool scheduled = false;
  };
  std::shared_ptr<Handoff> handoff_ = std::make_shared<Handoff>();
  // The lines the phone's asking causes: a flood of asks makes a few lines.
  ThrottledLine changeLine_{server_->queue(), server_->clock(), "curtain changes", 1, 5};
};

}  // namespace qel
