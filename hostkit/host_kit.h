#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/host_info.h"
#include "hostkit/curtain_handling.h"
#include "hostkit/host_events.h"
#include "hostkit/host_problem.h"
#include "hostkit/host_queues.h"
#include "hostkit/lock_after.h"
#include "hostkit/remote_server.h"
#include "hostkit/screen_streaming.h"
#include "platform/capture_backend.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/video_encoder.h"

namespace qel {

class Admission;
class ClipboardBridge;
class ClipboardExchange;
class CurtainControl;
class CursorShapeWatcher;
class DeviceSession;
class DisplayFit;
class DisplayWatch;
class DisplaySelection;
class FileNoticeSender;
class FitControl;
class HostDescription;
class HostObservers;
class InputInjector;
class PeerLinks;
class MacQuiet;
class PeerStore;
class RemoteServer;
class ScreenCapture;
class SessionRelays;
class ShelfService;
class ShelfStore;
class StreamWiring;
class SystemActions;
class TailnetPeers;
class TokenStore;
class WakeSender;
class WakeSetting;

// The one door to the host kit: builds the token store, the display
// selection, the input injector, the capture, the session server with its
// device session and the session's features from the environment's
// services, and offers the few commands the application needs. What the
// kit has to tell goes to every HostEvents added with addObserver(), on the
// main queue.
class HostKit : public std::enable_shared_from_this<HostKit> {
 public:
  // What a capture is made from.
  struct Parts {
    HostQueues queues;
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::Environment> environment;
    std::shared_ptr<DisplaySelection> selection;
  };
  // Makes the capture; nothing streams no picture.
  using ScreenFactory = std::function<std::shared_ptr<ScreenStreaming>(const Parts&)>;

  // This Veru's identity and the other Links it shares its shelf with.
  struct Peers {
    std::optional<std::string> linkID;
    std::shared_ptr<PeerStore> store;
  };
  // Asks the user whether to share the shelf with the Veru a device names
  // (id, name); `answer` once, from any thread, maybe much later. Called on
  // the main queue.
  using AskToShare =
      std::function<void(const std::string& id, const std::string& name, std::function<void(bool share)> answer)>;

  struct Services {
    HostQueues queues;
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::Environment> environment;
    // The desktop session's services; empty members where there are none
    // (headless).
    platform::Desktop desktop;
    // The port devices connect to; 0 lets the system choose.
    uint16_t port = 5290;
    // Whether devices on this machine (loopback) may connect at start; see
    // setLocalAllowed().
    bool allowLocal = false;
    // Empty: the capture of this build over the environment's capture
    // backend (X11 when a display is reachable, the synthetic screen
    // otherwise).
    ScreenFactory makeScreen;
    // The windows the capture leaves out of the picture (the curtain's);
    // empty: none. Called on the capture's queue.
    std::function<std::set<uint32_t>()> hiddenWindows;
    // When to lock this machine after the device went, read on every
    // departure (server queue); empty: never.
    std::function<LockAfter()> lockAfter;
    // Where the Tailscale command line is looked for, in order; empty: the
    // usual places.
    std::vector<std::string> tailscaleCandidates;
    // The curtain, where this host has one (the tray application): it is
    // offered to the device; without one every raise is answered "failed".
    // Driven on the main queue.
    std::shared_ptr<CurtainHandling> curtain;
    // Whether the user allows the curtain now; empty: not. Server queue.
    std::function<bool()> curtainAllowed;
    // Whether the user allows the device's wake requests; empty: not.
    // Called on a worker queue; must answer at once.
    std::function<bool()> wakeAllowed;
    // Where the wake setting and the power supplies are read.
    std::filesystem::path sysfs = "/sys";
    // With the desktop's pasteboard (the tray application) the kit joins it
    // to the shelf and to the active device's clipboard through a
    // ClipboardBridge made on the main queue's thread (construct the kit
    // there). No pasteboard: no bridge.
    // Made once per run with loadPeers(); none: no sharing with other Links.
    Peers peers;
    // Empty: every share question is answered no at once.
    AskToShare askToShare;
  };

  // Reads this Veru's identity (the file "link-id" beside the shelf folder)
  // and its peers (the keychain); once per run. A run without an identity
  // (no secure random bytes) gets no store: it shares with no other Veru.
  static Peers loadPeers(platform::Environment& environment, tavrin::ClockPtr clock);

  static std::shared_ptr<HostKit> make(Services services);
  ~HostKit();
  HostKit(const HostKit&) = delete;
  HostKit& operator=(const HostKit&) = delete;

  // The capture this build makes when the services name none.
  static std::shared_ptr<ScreenStreaming> defaultScreen(const Parts& parts);
  // The screen capture over `backend`, on the parts' queues with a
  // pipeline of its own; `encoders` replaces the environment's H.264
  // encoders when given.
  static std::shared_ptr<ScreenCapture> captureWith(const Parts& parts,
                                                    std::shared_ptr<platform::CaptureBackend> backend,
                                                    std::shared_ptr<platform::VideoEncoderFactory> encoders = nullptr);

  // Adds a listener of the kit's events; it is held weakly and hears every
  // event from now on, on the main queue. Any thread.
  void addObserver(std::weak_ptr<HostEvents> observer);

  // Starts listening. `ready` receives the connection link once, on the main
  // queue, as soon as a listener for it stands; it is not called when there
  // is no address to offer (no Tailscale address and local connections not
  // allowed) or no token. The link carries the token: it never goes to the log.
  // Where it could not listen is told through HostEvents::listening; an
  // address that failed is tried again every 10 s (and the link comes then).
  void start(std::function<void(const std::string& link)> ready);
  // Closes every connection and stops what the session left running;
  // returns when done. From the server queue or from no queue of the
  // kit's. Safe to call twice.
  // The pool's threads are the caller's to stop afterwards.
  void stop();

  // This machine's screen was locked or unlocked; its input source is (or
  // is not) Japanese. Any thread.
  void setLocked(bool locked);
  void setInputJapanese(bool japanese);
  // The user's choice to mute this machine while the device plays sound,
  // for the capture of this build. Any thread.
  void setMuteMac(bool mute);
  // The shelves of the other Links: follows the peer store from now on and
  // keeps a connection to each peer. Right after start(); main queue.
  void startPeerLinks();
  // Closes those connections; before stop(), on the main queue.
  void stopPeerLinks();
  // Locks this machine's screen at once, or gives back a mute this
  // application left after a device went (the user stopped muting, or at
  // launch, where an earlier run may have left one; the session keeps the
  // sound muted and gives it back itself). Each runs on the worker queue,
  // in the order asked. Any thread.
  void lockMac();
  void giveMacSoundBack();
  // Closes every connection (after a new token, for example). Any thread.
  void disconnectAll();
  // Allows or refuses connections from this machine from now on: the
  // loopback listener opens or closes, and the links to other hosts
  // reconsider a host on this machine. Any thread.
  void setLocalAllowed(bool allowed);
  // Gives a saved token the keychain label of this build (an earlier one
  // may have saved it under another). Any thread.
  void relabelSavedSecret();
  // Makes the sender of file notices once (with this run's link identity)
  // and hands it to the shelf connections, which pass it the devices' push
  // registrations. Without a link identity nothing is made. Main queue.
  void startFileNotices();
  // The user's shelf choices: whether copies made on this machine are kept,
  // the folder saved files go to (none: Downloads) and whether to ask each
  // time. Any thread.
  void setShelfChoices(bool keepsThisMacsCopies, std::optional<std::filesystem::path> saveFolder, bool asksEachTime);
  // Looks again at what keeps devices away and tells the listeners when
  // that changed. Any thread.
  void checkProblems();
  // The link for a host and port with the current token, named after this
  // machine; nothing without a token.
  std::optional<std::string> link(const std::string& host, uint16_t port);
  // Calls `done` once the capture leaves out the current hidden windows (at
  // once when there is no capture that can). Any thread.
  void refreshHiddenWindows(std::function<void()> done);

  // What the device is told about this machine.
  tavrin::HostInfo hostInfo() const;
  // Where features add what they offer to that description (at launch).
  HostDescription& description() { return *description_; }
  // Whether a token was saved before anyone asked for one.
  bool hasSavedToken() const;
  // Follows the selected input source from now on and reports it at once:
  // the device hears whether it types Japanese. Main queue; once.
  void watchInputSource();
  // This machine's Tailscale address, if it has one.
  std::optional<std::string> tailscaleAddress() const;
  // Someone heard that the displays changed: the kit looks now, and a
  // device hears of a real change once. Any thread.
  void displaysChanged();

  // The parts, for tests and benchmarks.
  const std::shared_ptr<RemoteServer>& server() const { return server_; }
  const std::shared_ptr<DeviceSession>& session() const { return session_; }
  const std::shared_ptr<ScreenStreaming>& screen() const { return screen_; }
  // The one shelf of this machine, pruned every ShelfStore::pruneInterval.
  const std::shared_ptr<ShelfStore>& shelf() const { return shelf_; }
  // The shelf on shelf connections; the application sets its callbacks.
  const std::shared_ptr<ShelfService>& shelfService() const { return shelfService_; }
  // The connections to the other Links' shelves, when this run has a link
  // identity; their live set goes to the shelf service. Main queue.
  const std::shared_ptr<PeerLinks>& peerLinks() const { return peerLinks_; }
  // The bridge between the clipboard and the shelf, when a clipboard was
  // given; it polls every ClipboardBridge::pollInterval from start() to stop().
  const std::shared_ptr<ClipboardBridge>& clipboard() const { return clipboard_; }
  // The clipboard of the active device: this machine's copies go to it
  // through the bridge, and what it copies comes to the bridge.
  const std::shared_ptr<ClipboardExchange>& clipboardExchange() const { return clipboardExchange_; }
  // The device's desktop-wide actions and which of them this system offers.
  const std::shared_ptr<SystemActions>& systemActions() const { return systemActions_; }
  // The tailnet listing, the wake-on-LAN sender and this machine's wake
  // readiness, read since start().
  const std::shared_ptr<TailnetPeers>& tailnet() const { return tailnet_; }
  const std::shared_ptr<WakeSender>& wakeSender() const { return wakeSender_; }
  const std::shared_ptr<WakeSetting>& wakeSetting() const { return wakeSetting_; }

 private:
  explicit HostKit(Services services);
  void announce(const std::string& host, uint16_t port);
  void listened(const RemoteServer::ListenEvent& event);
  void reportListening(bool starting);
  void makeShelf();
  void makeClipboard();
  void makePeerLinks();
  void joinClipboards();
  void joinCapture();
  // Reports the problems that follow from this machine's Tailscale address (or its lack).
  void reportAddress(const std::optional<std::string>& tailscale);
  void reportProblems(std::vector<HostProblem> problems);

  Services services_;
  std::shared_ptr<platform::Environment> env_;
  std::shared_ptr<TokenStore> tokens_;
  std::shared_ptr<ShelfStore> shelf_;
  std::shared_ptr<ClipboardBridge> clipboard_;
  std::shared_ptr<DisplaySelection> selection_;
  std::shared_ptr<platform::EventPoster> poster_;
  std::shared_ptr<platform::KeyboardHardware> keyboards_;
  std::shared_ptr<SystemActions> systemActions_;
  std::shared_ptr<HostDescription> description_;
  std::shared_ptr<InputInjector> input_;
  std::shared_ptr<ScreenStreaming> screen_;
  std::shared_ptr<CursorShapeWatcher> shapeWatcher_;
  std::shared_ptr<RemoteServer> server_;
  std::shared_ptr<DeviceSession> session_;
  std::shared_ptr<Admission> admission_;
  // The session's stream, fit and features: the kit owns them, the session
  // holds them weakly.
  std::shared_ptr<StreamWiring> wiring_;
  std::shared_ptr<DisplayFit> fit_;
  std::shared_ptr<FitControl> fitControl_;
  std::shared_ptr<DisplayWatch> displayWatch_;
  std::shared_ptr<CurtainControl> curtainControl_;
  std::shared_ptr<SessionRelays> relays_;
  std::shared_ptr<TailnetPeers> tailnet_;
  std::shared_ptr<WakeSender> wakeSender_;
  std::shared_ptr<WakeSetting> wakeSetting_;
  std::shared_ptr<ShelfService> shelfService_;
  std::shared_ptr<PeerLinks> peerLinks_;
  std::shared_ptr<ClipboardExchange> clipboardExchange_;
  std::shared_ptr<MacQuiet> quiet_;
  std::shared_ptr<HostObservers> observers_;
  std::shared_ptr<FileNoticeSender> fileNotices_;
  // Follows setLocalAllowed(); the peer links read it on the main queue.
  std::shared_ptr<std::atomic<bool>> localAllowed_;

  std::mutex mutex_;
  bool announced_ = false;
  bool stopped_ = false;
  std::function<void(const std::string&)> ready_;
  // Where listening failed, by address (server queue, under mutex_), and
  // what the application was last told of it.
  std::string linkHost_;
  bool waitingForTailscale_ = false;
  bool waitingForLoopback_ = false;
  std::map<std::string, std::string> listenProblems_;
  std::vector<std::string> reportedProblems_;
  // The last problems told; main queue.
  std::shared_ptr<std::optional<std::vector<HostProblem>>> problemsTold_ =
      std::make_shared<std::optional<std::vector<HostProblem>>>();
};

}  // namespace qel
