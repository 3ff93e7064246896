#pragma once

#include <cstdint>
#include <limits>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/client_hello.h"
#include "core/client_message.h"
#include "core/fit_size.h"
#include "core/fit_state.h"
#include "core/host_info.h"
#include "core/queue.h"
#include "core/stream_config.h"
#include "hostkit/curtain_handling.h"
#include "hostkit/display_fitting.h"
#include "hostkit/peer.h"
#include "hostkit/remote_server.h"
#include "hostkit/tailnet_reading.h"
#include "hostkit/throttled_line.h"

namespace tavrin {
struct ServerMessage;
}

namespace qel {

class DisplaySelection;

// The device side of the session server: authenticates what a pending
// connection sends first, makes a device the active one (replacing the one
// before), undoes what it set up when it goes, decides with graces whether
// to restore the display, lower the curtain and lock the Mac, and dispatches
// the active device's control messages. Installs itself into the server's
// routes; everything runs on the server queue.
class DeviceSession : public std::enable_shared_from_this<DeviceSession> {
 public:
  struct Setup {
    std::shared_ptr<RemoteServer> server;
    // Optional: without one the requested display is not recorded.
    std::shared_ptr<DisplaySelection> selection;
    // Optional: without one the tailnet listing is always empty.
    std::shared_ptr<TailnetReading> tailnet;
    // Where the tailnet listing runs: it blocks for up to its time-out.
    tavrin::QueuePtr worker;
    std::function<tavrin::HostInfo()> hostInfo;
    std::function<bool()> fitAllowed;
  };

  // The work of neighbouring steps (stream wiring, fit, curtain, sound,
  // clipboard). Each runs on the server queue; the defaults do the least
  // that keeps a session working (the stream starts, the lock happens).
  struct Steps {
    std::function<void(const std::shared_ptr<Peer>&, const tavrin::StreamConfig&)> startStream;
    std::function<void(const std::shared_ptr<Peer>&, bool force, bool modesOnly)> applyFit;
    std::function<void()> restoreFit;
    // The shelf service: true when it took the connection as a shelf
    // connection (with the token or a Veru's pass); false refuses it.
    std::function<bool(const std::shared_ptr<Peer>&, const std::string& token)> shelfHello;
    std::function<void(bool lockFirst)> lowerCurtain;
    std::function<void(bool on, bool blockInput, const std::shared_ptr<Peer>&)> setCurtain;
    std::function<void(const std::shared_ptr<Peer>&, bool shapes)> startCursor;
    std::function<void()> stopCursor;
    std::function<void()> stopOutgoingPictures;
    std::function<void(const std::shared_ptr<Peer>&)> applyAudio;
    std::function<void()> reportSound;
    std::function<void(bool)> setSoundPaused;
    std::function<void()> keepMacQuiet;
    std::function<void()> giveMacSoundBack;
  };

  // A device lost without a normal close, until it comes back or the lock
  // grace runs out.
  struct Lost {
    uint64_t number = 0;
    bool lockedAtStart = false;
  };

  static constexpr double tailnetTimeout = 4;
  // Longest device name kept, in characters.
  static constexpr size_t maxNameCharacters = 100;

  static std::shared_ptr<DeviceSession> make(Setup setup);

  // The name a device gives in its hello as it is shown and stored: control
  // characters removed, white space trimmed, at most 100 characters;
  // "iPhone" when nothing is left.
  static std::string deviceName(const std::optional<std::string>& name);

  // Sends a control message on the direct path.
  static void send(const std::shared_ptr<Peer>& peer, const tavrin::ServerMessage& message);

  // Locks the Mac unless it is locked already. Server queue.
  void lockNow(const std::string& reason);
  // The Mac's screen was locked or unlocked: tells the device, suspends an
  // up curtain while locked and restarts the stream on unlock. Repeats of
  // the same value do nothing. Server queue.
  void setLocked(bool value);

  // What the session was made with, for the neighbouring steps.
  const Setup& setup() const { return setup_; }
  const std::shared_ptr<RemoteServer>& server() const { return server_; }

  // Server-queue state, shared with the neighbouring steps.
  Steps steps;
  std::function<void(const std::string& text, const std::string& deviceName)> onClipboardFromPhone;

  std::string activeName = "iPhone";
  double activatedAt = 0;
  bool lockedAtStart = false;
  bool locked = false;
  std::optional<Lost> lost;
  uint64_t lostCount = 0;
  std::optional<tavrin::FitSize> fitWanted;
  std::optional<tavrin::FitSize> fitApplied;
  bool fitReverted = false;
  uint64_t fitLostNumber = 0;
  bool curtainOn = false;
  double curtainAskedAt = -1;
  uint64_t curtainTicket = 0;
  std::optional<bool> inputJapanese;
  bool clipboardEnabled = false;
  int64_t audioKbps = 0;
  std::optional<tavrin::StreamConfig> streamConfig;
  bool fitApplying = false;
  bool fitWaitedForCapture = false;
  int64_t streamStarts = 0;
  int64_t framesSinceStart = 0;
  double lastFitChange = -std::numeric_limits<double>::infinity();
  int64_t fitRemakes = 0;
  double lastStreamStart = -std::numeric_limits<double>::infinity();

  // Told on the main thread: whether sound is being sent, whether the device
  // paused its sound, whether the curtain is up, and each fit outcome.
  std::function<void(bool)> onSound;
  std::function<void(bool)> onSoundPaused;
  std::function<void(bool)> onCurtain;
  std::function<void(const tavrin::FitState&, const std::string& deviceName)> onFit;
  // The curtain and the display fitter; driven on the main thread. Without
  // them the curtain is refused and fits answer off.
  std::shared_ptr<CurtainHandling> curtain;
  std::function<bool()> curtainAllowed = [] { return false; };
  std::shared_ptr<DisplayFitting> fit;
  bool imagesWanted() const;
  std::vector<uint8_t> incomingImage;

 private:
  explicit DeviceSession(Setup setup);
  void install();
  void fillDefaultSteps();

  void authenticate(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data);
  void reject(const std::shared_ptr<Peer>& peer);
  void activate(const std::shared_ptr<Peer>& peer, const tavrin::ClientHello& hello);
  void peerClosed(const std::shared_ptr<Peer>& peer);
  void handle(const tavrin::ClientMessage& message, const std::shared_ptr<Peer>& peer);
  void switchDisplay(uint32_t display, const std::shared_ptr<Peer>& peer);
  void runSwitch(const std::shared_ptr<Peer>& peer);
  void listTailnet(const std::shared_ptr<Peer>& peer);
  void report(const RemoteServer::Status& status);
  void setImagesWanted(bool wanted);
  bool tokenMatches(const std::string& offered) const;
  // Runs `work` on the server queue after `seconds` while this session exists.
  void later(double seconds, std::function<void(DeviceSession&)> work);

  Setup setup_;
  std::shared_ptr<RemoteServer> server_;
  mutable std::mutex imageLock_;
  bool imagesWanted_ = false;
  bool switching_ = false;
  bool switchAgain_ = false;
  // Lines written in answer to a device message: a flood makes one a second.
  ThrottledLine clipboardLine_{server_->queue(), server_->clock(), "clipboard texts"};
  ThrottledLine imagesLine_{server_->queue(), server_->clock(), "clipboard image choices"};
  ThrottledLine soundLine_{server_->queue(), server_->clock(), "sound pauses"};
  // Peers waiting for the tailnet listing that runs now; empty when none runs.
  std::vector<std::weak_ptr<Peer>> tailnetAskers_;
};

}  // namespace qel
