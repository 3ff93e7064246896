#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "core/clock.h"
#include "core/shelf_item.h"
#include "hostkit/api/curtain_handling.h"
#include "hostkit/api/host_queues.h"
#include "hostkit/api/lock_after.h"
#include "platform/desktop.h"

namespace platform {
class Environment;
}  // namespace platform

namespace qel {
class DisplaySelection;
class HostEvents;
class PeerStore;
class ScreenCapture;
class ScreenStreaming;
}  // namespace qel

namespace qel::api {

class DeviceClipboard;
class HostStatus;
class Pairing;
class PeerShelves;
class ShelfAccess;

// What the application sees of the host kit: how it is made, the commands
// the app root gives it, and the doors the windows use. The kit itself
// (hostkit/host_kit.h) stays inside. What the kit has to tell goes to every
// HostEvents added with addObserver(), on the main queue.
class HostKit {
 public:
  // What a capture is made from.
  struct Parts {
    HostQueues queues;
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::Environment> environment;
    std::shared_ptr<DisplaySelection> selection;
  };
  // What a screen factory made: the stream the session asks for, and the
  // capture's own controls (hidden windows, muting) when the stream is this
  // build's screen capture.
  struct Screen {
    std::shared_ptr<ScreenStreaming> streaming;
    std::shared_ptr<ScreenCapture> capture;

    Screen() = default;
    Screen(std::nullptr_t) {}
    // Told apart by type where the screen is made, so nobody has to ask
    // the stream later what it is.
    template <class T>
    Screen(std::shared_ptr<T> screen) : streaming(screen) {
      if constexpr (std::is_base_of_v<ScreenCapture, T>) capture = std::move(screen);
    }
  };
  // Makes the capture; nothing streams no picture.
  using ScreenFactory = std::function<Screen(const Parts&)>;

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

  virtual ~HostKit() = default;

  // Adds a listener of the kit's events; it is held weakly and hears every
  // event from now on, on the main queue. Any thread.
  virtual void addObserver(std::weak_ptr<HostEvents> observer) = 0;

  // Starts listening. `ready` receives the connection link once, on the main
  // queue, as soon as a listener for it stands; it is not called when there
  // is no address to offer (no Tailscale address and local connections not
  // allowed) or no token. The link carries the token: it never goes to the log.
  // Where it could not listen is told through HostEvents::listening; an
  // address that failed is tried again every 10 s (and the link comes then).
  virtual void start(std::function<void(const std::string& link)> ready) = 0;
  // Closes every connection and stops what the session left running;
  // returns when done. From the server queue or from no queue of the
  // kit's. Safe to call twice.
  // The pool's threads are the caller's to stop afterwards.
  virtual void stop() = 0;

  // This machine's screen was locked or unlocked; its input source is (or
  // is not) Japanese. Any thread.
  virtual void setLocked(bool locked) = 0;
  virtual void setInputJapanese(bool japanese) = 0;
  // The user's choice to mute this machine while the device plays sound,
  // for the capture of this build. Any thread.
  virtual void setMuteMac(bool mute) = 0;
  // The shelves of the other Links: follows the peer store from now on and
  // keeps a connection to each peer. Right after start(); main queue.
  virtual void startPeerLinks() = 0;
  // Closes those connections; before stop(), on the main queue.
  virtual void stopPeerLinks() = 0;
  // Locks this machine's screen at once, or gives back a mute this
  // application left after a device went (the user stopped muting, or at
  // launch, where an earlier run may have left one; the session keeps the
  // sound muted and gives it back itself). Each runs on the worker queue,
  // in the order asked. Any thread.
  virtual void lockMac() = 0;
  virtual void giveMacSoundBack() = 0;
  // Allows or refuses connections from this machine from now on: the
  // loopback listener opens or closes, and the links to other hosts
  // reconsider a host on this machine. Any thread.
  virtual void setLocalAllowed(bool allowed) = 0;
  // Gives a saved token the keychain label of this build (an earlier one
  // may have saved it under another). Any thread.
  virtual void relabelSavedSecret() = 0;
  // Makes the sender of file notices once (with this run's link identity)
  // and hands it to the shelf connections, which pass it the devices' push
  // registrations. Without a link identity nothing is made. Main queue.
  virtual void startFileNotices() = 0;
  // Files the user added on this machine's shelf by hand: the devices hear
  // of them through the file-notice sender (nothing before
  // startFileNotices made it). Main queue.
  virtual void filesAdded(std::vector<tavrin::ShelfItem> items) = 0;
  // The user's shelf choices: whether copies made on this machine are kept,
  // the folder saved files go to (none: Downloads) and whether to ask each
  // time. Any thread.
  virtual void setShelfChoices(bool keepsThisMacsCopies, std::optional<std::filesystem::path> saveFolder,
                               bool asksEachTime) = 0;
  // Calls `done` once the capture leaves out the current hidden windows (at
  // once when there is no capture that can). Any thread.
  virtual void refreshHiddenWindows(std::function<void()> done) = 0;
  // Follows the selected input source from now on and reports it at once:
  // the device hears whether it types Japanese. Main queue; once.
  virtual void watchInputSource() = 0;
  // Someone heard that the displays changed: the kit looks now, and a
  // device hears of a real change once. Any thread.
  virtual void displaysChanged() = 0;

  // The doors, made with the kit and the same for its whole life.
  virtual std::shared_ptr<ShelfAccess> shelfAccess() = 0;
  // Nothing when this run has no link identity (it shares with no other host).
  virtual std::shared_ptr<PeerShelves> peerShelves() = 0;
  virtual std::shared_ptr<DeviceClipboard> deviceClipboard() = 0;
  virtual std::shared_ptr<Pairing> pairing() = 0;
  virtual std::shared_ptr<HostStatus> hostStatus() = 0;
};

}  // namespace qel::api
