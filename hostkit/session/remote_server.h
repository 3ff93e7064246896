#pragma once

#include <array>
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
#include "hostkit/api/host_events.h"
#include "hostkit/api/server_status.h"
#include "hostkit/session/peer.h"
#include "hostkit/session/throttled_line.h"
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
    double addressRefresh = 10;
    // A device that stops acknowledging TCP data (or answering keepalive
    // probes) for this long is dropped, so its departure can begin.
    double deadPeerSeconds = 30;
    // Connections that have not authenticated yet, in all and from one
    // address; more are closed unread. Authenticated devices and shelf
    // connections do not count.
    size_t maxPending = 64;
    size_t maxPendingPerAddress = 8;
  };

  using Status = ServerStatus;

  // Where the server runs and what it talks to.
  struct Services {
    tavrin::QueuePtr queue;  // "tavrin.server"
    tavrin::QueuePtr main;   // the main thread
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::WebSocketNetwork> network;
    // What the application is told, on the main queue; none: nothing.
    std::shared_ptr<HostEvents> events = nullptr;
  };

  // The construction arguments. The provider is called on the server queue
  // and must return at once.
  struct Setup {
    Options options;
    std::function<std::optional<std::string>()> tailscaleAddress;
  };

  // What arrives, by the connection's kind and the message's first byte.
  enum class Route {
    // A not yet authenticated connection's message (also one that does not
    // decode: that is a failed attempt).
    authenticate,
    // A control message from the active device.
    deviceMessage,
    // A control message on a shelf connection (a device's or a Veru's).
    shelfMessage,
    // A file piece (first byte 5) on a device's shelf connection.
    filePiece,
    // A picture piece (first byte 4) on a device's shelf connection.
    shelfPicture,
  };
  using PeerMessage = std::function<void(const std::shared_ptr<Peer>&, const Bytes&)>;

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
  // The port devices dial, whatever the address: the configured one, or
  // with port 0 the one the listeners took (every address shares the port
  // the first listener was given); nothing while port 0 has none. Any
  // thread.
  std::optional<uint16_t> port() const;

  // Server-queue state, for the steps built on this one.
  const Options& options() const { return options_; }
  const tavrin::QueuePtr& queue() const { return queue_; }
  const tavrin::QueuePtr& mainQueue() const { return main_; }
  const tavrin::ClockPtr& clock() const { return clock_; }
  const std::optional<std::string>& ownAddress() const { return ownAddress_; }
  bool allowLocal() const { return allowLocal_; }
  const std::shared_ptr<Peer>& active() const { return active_; }
  size_t pendingCount() const { return pending_.size(); }
  size_t shelfCount() const { return shelfPeers_.size(); }

  // Makes an authenticated device connection the active one (server queue).
  void activate(const std::shared_ptr<Peer>& peer);
  // Makes a pending connection a shelf connection: the device's own without
  // `passPeer`, else another Veru's with the pass it presented (server
  // queue).
  void activateShelf(const std::shared_ptr<Peer>& peer, std::optional<std::string> passPeer = std::nullopt,
                     std::optional<std::string> pass = std::nullopt);
  // The open shelf connections, of both kinds (server queue).
  std::vector<std::shared_ptr<Peer>> shelfConnections() const;
  // The next transfer number for a picture or file this server sends:
  // raised (wrapping) before each use, so the first is 1. Server queue.
  uint32_t nextTransfer() { return ++transfers_; }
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

  // Where routed messages go: admission, the session's dispatch and the
  // shelf service register here, each for what it handles (a later handler
  // replaces an earlier one). Each runs on the server queue. Register
  // before start().
  void route(Route route, PeerMessage handler);
  // Departure handling of a connection that ended.
  void onPeerClosed(std::function<void(const std::shared_ptr<Peer>&)> handler);
  // A shelf connection ended, after it left the open ones.
  void onShelfClosed(std::function<void(const std::shared_ptr<Peer>&)> handler);
  // A clipboard picture the active device finished sending, with the
  // device's name, besides the application's event; on the server queue.
  void onClipboardPicture(std::function<void(const tavrin::ClipPicture&, const std::string& from)> handler);
  // What else ends with the server (the pointer's updates, a fit): runs on
  // the server queue in stop(), before the connections close.
  void onStop(std::function<void()> handler);

  // What became of listening on one address: a listener stands (with its
  // port), could not be made or stopped working (with the reason; told
  // again only when the reason changes), or is no longer wanted (the
  // address went, local connections were turned off). An address that
  // failed is tried again at every address refresh.
  struct ListenEvent {
    enum class Kind { listening, failed, dropped };
    std::string host;
    Kind kind = Kind::listening;
    uint16_t port = 0;
    std::string error;
  };
  // Runs on the server queue. Register before start().
  void onListen(std::function<void(const ListenEvent&)> handler);

  // What the application is told; never null.
  const std::shared_ptr<HostEvents>& events() const { return events_; }
  // The active device's name, as the application hears it with the
  // clipboard pictures it sends. Server queue.
  // Set by activation; read by every callback that names the device.
  void setActiveName(std::string name) { activeName_ = std::move(name); }
  const std::string& activeName() const { return activeName_; }

 private:
  RemoteServer(Services services, Setup setup);

  void refreshAddress();
  void listen(const std::string& host, std::function<void(std::optional<uint16_t>)> ready);
  void removeListener(const std::string& host);
  // Forgets an address no one wants to listen on any more.
  void dropAddress(const std::string& host);
  void listenFailed(const std::string& host, const std::string& error, const std::string& line);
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
  std::shared_ptr<HostEvents> events_;
  std::string activeName_ = "iPhone";
  // Thousands of silent connections make one line a second.
  ThrottledLine noHello_{queue_, clock_, "silent connections"};
  // A pass holder can open and close shelf connections by the thousand.
  ThrottledLine shelfLine_{queue_, clock_, "shelf connections opened or closed", 1, 10};

  std::map<std::string, std::shared_ptr<platform::WebSocketListener>> listeners_;
  // Addresses where listening failed, with the reason last told.
  std::map<std::string, std::string> listenFailures_;
  std::function<void(const ListenEvent&)> listened_;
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
  std::array<PeerMessage, 5> routes_;
  std::function<void(const std::shared_ptr<Peer>&)> peerClosed_;
  std::function<void(const std::shared_ptr<Peer>&)> shelfClosed_;
  uint32_t transfers_ = 0;
  std::function<void()> stopping_;
  std::function<void(const tavrin::ClipPicture&, const std::string&)> clipboardPicture_;
};

}  // namespace qel
