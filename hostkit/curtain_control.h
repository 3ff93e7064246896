#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/queue.h"
#include "hostkit/device_session.h"
#include "hostkit/peer.h"
#include "hostkit/remote_server.h"

namespace qel {

// The server's side of the curtain: raises and lowers it on the active
// device's request, answers the device, keeps a watch that counts a silent
// device as gone while the curtain is up, and opens the curtain (locking the
// Mac first when the device went) when the session's graces say so.
//
// Fills the session's `setCurtain` and `lowerCurtain` steps. The state lives
// in the session and is touched on the server queue only; the curtain object
// is driven on the main queue. The session holds the control weakly: the
// caller keeps it.
class CurtainControl : public std::enable_shared_from_this<CurtainControl> {
 public:
  // How often the watch looks for a silent device.
  static constexpr double watchPeriod = 2;
  // Between asking the Mac to lock and taking the cover away, so the desktop
  // is never seen unlocked.
  static constexpr double openAfterLock = 1.5;
  static constexpr const char* lockReason = "the curtain was closed when the phone went";

  static std::shared_ptr<CurtainControl> make(std::shared_ptr<DeviceSession> session);
  ~CurtainControl();
  CurtainControl(const CurtainControl&) = delete;
  CurtainControl& operator=(const CurtainControl&) = delete;

  // The active device asked to raise (`on`) or open the curtain. Server queue.
  void setCurtain(bool on, bool blockInput, const std::shared_ptr<Peer>& peer);
  // Takes the curtain down unless it is down already; with `lockFirst` the
  // Mac is locked (when it is not) and the cover leaves 1.5 s later. Server
  // queue.
  void lowerCurtain(bool lockFirst);

  // Whether the silence watch runs. Server queue.
  bool watching() const { return watch_.valid() && !watch_.cancelled(); }

 private:
  explicit CurtainControl(std::shared_ptr<DeviceSession> session);
  void install();

  void raise(bool blockInput, const std::shared_ptr<Peer>& peer);
  void raised(const std::optional<std::string>& failure, const std::weak_ptr<Peer>& peer);
  void open();
  void startWatch();
  void stopWatch();
  void watchTick();
  static void answer(const std::shared_ptr<Peer>& peer, bool on, std::optional<std::string> reason);

  std::shared_ptr<RemoteServer> server_;
  std::shared_ptr<DeviceSession> session_;
  tavrin::TaskHandle watch_;
};

}  // namespace qel
