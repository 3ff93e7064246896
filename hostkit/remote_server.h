#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/clip_assembler.h"
#include "core/clock.h"
#include "core/queue.h"
#include "hostkit/input_handling.h"
#include "hostkit/lock_after.h"
#include "hostkit/peer.h"
#include "hostkit/peer_store.h"
#include "hostkit/screen_streaming.h"
#include "hostkit/throttled_line.h"
#include "platform/web_socket.h"

namespace qel {

// The Mac side of every connection: listens on the Tailscale address (and
// on loopback while local connections are allowed), admits connections by
// address, and routes what arrives. All state lives on the server queue.
class RemoteServer : public std::enable_shared_from_this<RemoteServer> {
 public:
  using Bytes = std::vector<uint8_t>;

  // Largest incoming message; a larger one fails its connection unread.
  static constexpr size_t maxMessageBytes = 65536;

  struct Options {
    uint16_t port = 5290;  // 0 lets the system choose (tests)
    double helloTimeout = 10;
    double authFailureDelay = 1;
    double addressRefresh = 10;
    double lockGrace = 60;
    double curtainSilence = 10;
    double curtainGrace = 20;
    double curtainReask = 3;
    // A device that stops acknowledging TCP data (or answering keepalive
    // probes) for this long is dropped, so its departure can begin.
    double deadPeerSeconds = 30;
  };

  struct Status {
    struct Waiting {
      bool operator==(const Waiting&) const = default;
    };
    struct Connected {
      std::string peer;
      std::optional<std::string> name;
      bool operator==(const Connected&) const = default;
    };
    std::variant<Waiting, Connected> value;
    bool operator==(const Status&) const = default;

    // Control characters removed, spaces and tabs trimmed, at most 40
    // characters; nothing when nothing is left.
    static std::optional<std::string> displayName(const std::optional<std::string>& name);
  };

  // Where the server runs and what it talks to.
  struct Services {
    tavrin::QueuePtr queue;  // "tavrin.server"
    tavrin::QueuePtr main;   // the main thread
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::WebSocketNetwork> network;
  };

  // The construction arguments. Providers are called on the server queue
  // and must return at once.
  struct Setup {
    Options options;
    // The current token; nothing while it cannot be read (then nobody can
    // authenticate).
    std::function<std::optional<std::string>()> token;
    std::shared_ptr<ScreenStreaming> screen;
    std::shared_ptr<InputHandling> input;
    std::function<std::optional<std::string>()> tailscaleAddress;
    std::function<std::string()> hostName;
    std::optional<std::string> linkID;
    std::shared_ptr<PeerStore> peerStore;
  };

  // Where routed messages go. Authentication, dispatch and the shelf
  // service install these; each runs on the server queue.
  struct Routes {
    using PeerMessage = std::function<void(const std::shared_ptr<Peer>&, const Bytes&)>;
    // A not yet authenticated connection's message (also one that does not
    // decode: that is a failed attempt).
    PeerMessage authenticate;
    // A control message from the active device.
    PeerMessage deviceMessage;
    // A control message on a shelf connection (a device's or a Veru's).
    PeerMessage shelfMessage;
    // A file piece (first byte 5) on a device's shelf connection.
    PeerMessage filePiece;
    // A picture piece (first byte 4) on a device's shelf connection.
    PeerMessage shelfPicture;
    // Departure handling of a connection that ended.
    std::function<void(const std::shared_ptr<Peer>&)> peerClosed;
    // The peer store changed.
    std::function<void()> peersChanged;
  };

  static std::shared_ptr<RemoteServer> make(Services services, Setup setup);
  ~RemoteServer();

  // Begins listening on the Tailscale address and refreshing it. Any thread.
  void start();
  // Cancels listeners and timers and closes every connection; returns when
  // done. Never from the server queue.
  void stop();
  // Opens (true) or closes (false) the loopback listener; `completion` gets
  // its port once it is ready, or nothing. Turning it off also closes the
  // connections that came from this machine. Any thread.
  void setLocalAllowed(bool allowed, std::function<void(std::optional<uint16_t>)> completion = {});

  // The host text of a connection's remote address, as the policy, the log
  // and the status use it: zone cut, IPv4-mapped prefix removed.
  static std::string text(std::string_view remoteHost);
  // False when any header name is "origin" in any letter case: browsers
  // send one, devices do not, and a web page must not reach the server.
  static bool acceptsUpgrade(const std::vector<std::string>& headerNames);

  // The bound port of the listener on `host`, if one exists. Any thread.
  std::optional<uint16_t> listeningPort(const std::string& host) const;

  // Server-queue state, for the steps built on this one.
  const Options& options() const { return options_; }
  const tavrin::QueuePtr& queue() const { return queue_; }
  const tavrin::QueuePtr& mainQueue() const { return main_; }
  const tavrin::ClockPtr& clock() const { return clock_; }
  const Setup& setup() const { return setup_; }
  const std::optional<std::string>& ownAddress() const { return ownAddress_; }
  bool allowLocal() const { return allowLocal_; }
  const std::shared_ptr<Peer>& active() const { return active_; }
  size_t pendingCount() const { return pending_.size(); }
  size_t shelfCount() const { return shelfPeers_.size(); }

  // Makes an authenticated device connection the active one (server queue).
  void activate(const std::shared_ptr<Peer>& peer);
  // Forgets the active device without closing it (server queue).
  void clearActive() { active_.reset(); }
  // Closes every connection; the active device's departure runs as for a
  // lost device unless it had closed normally already. Server queue.
  void disconnectEveryone();
  // The same from any thread; the application calls it after making a new
  // token.
  void disconnectAll();
  // Routes one incoming message by its first byte and the connection's kind.
  void received(const Bytes& data, const std::shared_ptr<Peer>& peer);

  Routes routes;
  std::function<void(const Status&)> onStatus;
  // A clipboard picture the active device sent (bytes, format, device
  // name); called on the main thread.
  std::function<void(const Bytes&, tavrin::ClipImageFormat, const std::string&)> onImageFromPhone;
  std::function<LockAfter()> lockAfter = [] { return LockAfter::never; };
  std::function<void()> lockMac = [] {};
  std::string activeName = "iPhone";

 private:
  RemoteServer(Services services, Setup setup);

  void refreshAddress();
  void listen(const std::string& host, std::function<void(std::optional<uint16_t>)> ready);
  void removeListener(const std::string& host);
  void accept(const std::shared_ptr<platform::WebSocketConnection>& connection);
  void closed(const std::shared_ptr<Peer>& peer);
  void clipboardPiece(const Bytes& data);
  void closeLocalConnections();
  std::vector<std::shared_ptr<Peer>> everyPeer() const;

  Setup setup_;
  Options options_;
  tavrin::QueuePtr queue_;
  tavrin::QueuePtr main_;
  tavrin::ClockPtr clock_;
  std::shared_ptr<platform::WebSocketNetwork> network_;
  // Thousands of silent connections make one line a second.
  ThrottledLine noHello_{queue_, clock_, "silent connections"};

  std::map<std::string, std::shared_ptr<platform::WebSocketListener>> listeners_;
  mutable std::mutex portsMutex_;  // guards ports_, a copy for other threads
  std::map<std::string, uint16_t> ports_;
  std::optional<std::string> ownAddress_;
  bool allowLocal_ = false;
  std::shared_ptr<Peer> active_;
  std::map<const Peer*, std::shared_ptr<Peer>> pending_;
  std::map<const Peer*, std::shared_ptr<Peer>> shelfPeers_;
  tavrin::TaskHandle timer_;
  tavrin::ClipAssembler incomingImage_;
  bool stopped_ = false;
};

}  // namespace qel
