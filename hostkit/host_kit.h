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
#include "hostkit/api/host_events.h"
#include "hostkit/api/host_kit.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/screen_streaming.h"
#include "hostkit/shelf/shelf_parts.h"
#include "platform/capture_backend.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/video_encoder.h"

namespace tavrin::test {
struct HostKitInspector;
}  // namespace tavrin::test

namespace qel {

namespace api {
class ShelfAccess;
}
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
class KitDeviceClipboard;
class KitPairing;
class KitPeerShelves;
class KitShelfAccess;
class KitStatus;
class MacQuiet;
class PeerLinks;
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

// The host kit: builds the token store, the display selection, the input
// injector, the capture, the session server with its device session and the
// session's features from the environment's services, and hands out the
// doors of hostkit/api/. The application sees only api::HostKit.
class HostKit final : public api::HostKit, public std::enable_shared_from_this<HostKit> {
 public:
  static std::shared_ptr<HostKit> make(Services services);
  ~HostKit() override;
  HostKit(const HostKit&) = delete;
  HostKit& operator=(const HostKit&) = delete;

  // The capture this build makes when the services name none.
  static Screen defaultScreen(const Parts& parts);
  // The screen capture over `backend`, on the parts' queues with a
  // pipeline of its own; `encoders` replaces the environment's H.264
  // encoders when given.
  static std::shared_ptr<ScreenCapture> captureWith(const Parts& parts,
                                                    std::shared_ptr<platform::CaptureBackend> backend,
                                                    std::shared_ptr<platform::VideoEncoderFactory> encoders = nullptr);

  void addObserver(std::weak_ptr<HostEvents> observer) override;
  void start(std::function<void(const std::string& link)> ready) override;
  void stop() override;
  void setLocked(bool locked) override;
  void setInputJapanese(bool japanese) override;
  void setMuteMac(bool mute) override;
  void startPeerLinks() override;
  void stopPeerLinks() override;
  void lockMac() override;
  void giveMacSoundBack() override;
  void setLocalAllowed(bool allowed) override;
  void relabelSavedSecret() override;
  void startFileNotices() override;
  void filesAdded(std::vector<tavrin::ShelfItem> items) override;
  void setShelfChoices(bool keepsThisMacsCopies, std::optional<std::filesystem::path> saveFolder,
                       bool asksEachTime) override;
  void refreshHiddenWindows(std::function<void()> done) override;
  void watchInputSource() override;
  void displaysChanged() override;

  std::shared_ptr<api::ShelfAccess> shelfAccess() override;
  std::shared_ptr<api::PeerShelves> peerShelves() override;
  std::shared_ptr<api::DeviceClipboard> deviceClipboard() override;
  std::shared_ptr<api::Pairing> pairing() override;
  std::shared_ptr<api::HostStatus> hostStatus() override;

  // Where features add what they offer to the description a device is
  // given of this machine (at launch).
  HostDescription& description() { return *description_; }

 private:
  // Reaches what no door shows, for the tests that check the wiring.
  friend struct tavrin::test::HostKitInspector;

  explicit HostKit(Services services);
  // The make-steps, in the order the constructor runs them.
  void makeInput();
  void makeScreen();
  void makeShelf();
  void makeWake();
  void describe();
  void makeClipboard();
  void makeServer();
  void makeShelfService();
  void makeSession();
  void makePeerLinks();
  void makeFeatures();
  void joinClipboards();
  void joinCapture();
  void makeDoors();

  void announce(const std::string& host);
  void listened(const RemoteServer::ListenEvent& event);
  void reportListening(bool starting);

  Services services_;
  std::shared_ptr<platform::Environment> env_;
  std::shared_ptr<TokenStore> tokens_;
  // The shelf's owner, and the parts the kit hands out.
  std::shared_ptr<ShelfStore> shelfStore_;
  ShelfParts shelf_;
  std::shared_ptr<ClipboardBridge> clipboard_;
  std::shared_ptr<DisplaySelection> selection_;
  std::shared_ptr<platform::EventPoster> poster_;
  std::shared_ptr<platform::KeyboardHardware> keyboards_;
  std::shared_ptr<SystemActions> systemActions_;
  std::shared_ptr<HostDescription> description_;
  std::shared_ptr<InputInjector> input_;
  std::shared_ptr<ScreenStreaming> screen_;
  // The same object as screen_ when it is this build's capture.
  std::shared_ptr<ScreenCapture> capture_;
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
  // The doors handed out.
  std::shared_ptr<KitShelfAccess> shelfAccess_;
  std::shared_ptr<KitPeerShelves> peerShelves_;
  std::shared_ptr<KitDeviceClipboard> deviceClipboard_;
  std::shared_ptr<KitPairing> pairing_;
  std::shared_ptr<KitStatus> status_;
  // Follows setLocalAllowed(); the peer links read it on the main queue.
  std::shared_ptr<std::atomic<bool>> localAllowed_;
  // Changes it (see setLocalAllowed); shared with the pairing door.
  std::function<void(bool)> allowLocal_;

  std::mutex mutex_;
  bool announced_ = false;
  bool stopped_ = false;
  std::function<void(const std::string&)> ready_;
  // The address the connection link names (under mutex_).
  std::string announcedHost_;
  bool waitingForTailscale_ = false;
  bool waitingForLoopback_ = false;
  // Where listening failed, by address (server queue, under mutex_), and
  // what the application was last told of it.
  std::map<std::string, std::string> listenProblems_;
  std::vector<std::string> reportedProblems_;
};

}  // namespace qel
