#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/client_hello.h"
#include "core/client_message.h"
#include "core/host_info.h"
#include "core/queue.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/lock_after.h"
#include "hostkit/session/input_handling.h"
#include "hostkit/session/peer.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/screen_streaming.h"
#include "hostkit/session/session_feature.h"
#include "hostkit/session/session_fit.h"
#include "hostkit/session/session_stream.h"
#include "hostkit/session/tailnet_reading.h"
#include "hostkit/session/throttled_line.h"

namespace tavrin {
struct ServerMessage;
}

namespace qel {

class DisplaySelection;

// The device side of the session server: makes a device that admission
// let in the active one (replacing the one before), undoes what it set up when it goes, decides with graces whether
// to give the display back and lock the Mac, and dispatches the active
// device's control messages. Keeps the device's identity, the lock and the
// lost device; everything else is a feature that registers with it
// (attach) or one of the stream and fit it is handed (use). Registers its
// routes with the server; everything runs on the server queue.
class DeviceSession : public std::enable_shared_from_this<DeviceSession> {
 public:
  struct Setup {
    std::shared_ptr<RemoteServer> server;
    // What the device sees and drives; optional (tests).
    std::shared_ptr<ScreenStreaming> screen;
    std::shared_ptr<InputHandling> input;
    // When to lock the Mac after the device went; without an answer, never.
    std::function<LockAfter()> lockAfter;
    // Optional: without one the requested display is not recorded.
    std::shared_ptr<DisplaySelection> selection;
    // Optional: without one the tailnet listing is always empty.
    std::shared_ptr<TailnetReading> tailnet;
    // Where the tailnet listing runs: it blocks for up to its time-out.
    tavrin::QueuePtr worker;
    std::function<tavrin::HostInfo()> hostInfo;
    std::function<bool()> fitAllowed;
    // Seconds a lost device has to come back before the Mac is locked and
    // an applied fit given back.
    double lockGrace = 60;
  };

  // A device lost without a normal close, until it comes back or the lock
  // grace runs out.
  struct Lost {
    uint64_t number = 0;
    bool lockedAtStart = false;
  };

  static constexpr double tailnetTimeout = 4;
  // From this many tailnet peers on, the memory that sending their list
  // freed (the encoded message's tree, about half a kilobyte a peer) is
  // handed back to the system once it is sent.
  static constexpr size_t trimAfterPeers = 1000;
  // Longest device name kept, in characters.
  static constexpr size_t maxNameCharacters = 100;

  static std::shared_ptr<DeviceSession> make(Setup setup);

  // The name a device gives in its hello as it is shown and stored: control
  // characters removed, white space trimmed, at most 100 characters;
  // "iPhone" when nothing is left.
  static std::string deviceName(const std::optional<std::string>& name);

  // Makes a device that presented the token the active one. Server queue.
  void admit(const std::shared_ptr<Peer>& peer, const tavrin::ClientHello& hello);

  // Sends a control message on the direct path.
  static void send(const std::shared_ptr<Peer>& peer, const tavrin::ServerMessage& message);

  // Registers a feature; it is called after those registered before it.
  // Held weakly: the caller keeps it. Server queue (or before any device).
  void attach(const std::shared_ptr<SessionFeature>& feature);
  // The stream and the fit the session drives in place of its own plain
  // ones. Held weakly, like features.
  void use(const std::shared_ptr<SessionStream>& stream);
  void use(const std::shared_ptr<SessionFit>& fit);

  // Locks the Mac unless it is locked already. Server queue.
  void lockNow(const std::string& reason);
  // The Mac's screen was locked or unlocked: tells the device and the
  // features and restarts the stream on unlock. Repeats of the same value
  // do nothing. Server queue.
  void setLocked(bool value);
  // Runs `tell` with the application's events on the main queue, while
  // this session exists.
  void tell(std::function<void(HostEvents&)> tell) const;
  // Runs `work` on the server queue after `seconds` while this session exists.
  void later(double seconds, std::function<void(DeviceSession&)> work);

  // What the session was made with, for the features.
  const Setup& setup() const { return setup_; }
  const std::shared_ptr<RemoteServer>& server() const { return server_; }
  SessionStream& stream();
  SessionFit& fit();

  // Server-queue state.
  const std::string& activeName() const { return server_->activeName(); }
  double activatedAt() const { return activatedAt_; }
  bool locked() const { return locked_; }
  bool lockedAtStart() const { return lockedAtStart_; }
  const std::optional<Lost>& lost() const { return lost_; }

 private:
  explicit DeviceSession(Setup setup);
  void install();

  void peerClosed(const std::shared_ptr<Peer>& peer);
  void serverStopping();
  void dispatch(const tavrin::ClientMessage& message, const std::shared_ptr<Peer>& peer);
  void handle(const tavrin::ClientMessage& message, const std::shared_ptr<Peer>& peer);
  void switchDisplay(uint32_t display, const std::shared_ptr<Peer>& peer);
  void runSwitch(const std::shared_ptr<Peer>& peer);
  void listTailnet(const std::shared_ptr<Peer>& peer);
  void report(const RemoteServer::Status& status);
  void stopOutgoingPictures();
  // The live features, in registration order.
  std::vector<std::shared_ptr<SessionFeature>> features();

  Setup setup_;
  std::shared_ptr<RemoteServer> server_;
  std::vector<std::weak_ptr<SessionFeature>> features_;
  std::weak_ptr<SessionStream> stream_;
  std::weak_ptr<SessionFit> fit_;
  std::shared_ptr<SessionStream> plainStream_;
  std::shared_ptr<SessionFit> plainFit_ = std::make_shared<SessionFit>();

  double activatedAt_ = 0;
  bool lockedAtStart_ = false;
  bool locked_ = false;
  std::optional<Lost> lost_;
  uint64_t lostCount_ = 0;
  // Raised by every arrival and departure: a give-back of the fit after a
  // departure's grace runs only if nothing happened since.
  uint64_t fitGraceNumber_ = 0;
  bool switching_ = false;
  bool switchAgain_ = false;
  // Peers waiting for the tailnet listing that runs now, each once however
  // often it asked; a peer that closes leaves it at once.
  std::vector<std::weak_ptr<Peer>> tailnetAskers_;
  bool tailnetReading_ = false;
  // Peers whose list the network has not taken yet: what they ask meanwhile
  // is answered by that list.
  std::vector<std::weak_ptr<Peer>> tailnetSending_;
  // A device that connects and leaves as fast as it can: the first few
  // arrivals, departures and locks of each second are told, the rest counted.
  ThrottledLine arrivalLine_{server_->queue(), server_->clock(), "connections", 1, 5};
  ThrottledLine departureLine_{server_->queue(), server_->clock(), "departures", 1, 5};
  ThrottledLine lockLine_{server_->queue(), server_->clock(), "lock requests", 1, 5};
};

}  // namespace qel
