#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "hostkit/session/peer.h"
#include "hostkit/session/peer_store.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/throttled_line.h"

namespace qel {

// Sharing this host's shelf with a new Veru that the device names on its
// shelf connection: the user is asked through `ask` on the main queue; on yes the peer store issues a pass, and the
// device hears `shelfPeerPass` with it (without one for no). The shelf service hands it each `shelfPeerAsk` of a
// device's shelf connection. Server queue.
class PeerSharing : public std::enable_shared_from_this<PeerSharing> {
 public:
  // Asks the user whether to share the shelf with the Veru a device names
  // (its id and name); the answer may come much later, once, on any thread.
  // Called on the main queue.
  using Ask =
      std::function<void(const std::string& id, const std::string& name, std::function<void(bool share)> answer)>;
  struct Setup {
    // Where passes are issued; without one nothing is shared.
    std::shared_ptr<PeerStore> peers;
    // This Veru's own identifier; none: sharing with other Links is off.
    std::optional<std::string> linkID;
    // Unset: the answer is no at once.
    Ask ask;
  };

  // The server gives the queues the asking hops between.
  static std::shared_ptr<PeerSharing> make(std::shared_ptr<RemoteServer> server, Setup setup);

  // Ignored without a peer store. This Veru's own id (or no id of its own)
  // is answered at once with no pass. An answer that comes after the
  // connection closed sends nothing and issues no pass. A connection has one
  // question at a time: asking again about the same Veru meanwhile waits for
  // that answer (one reply and one log line for all), about another Veru is
  // answered at once with no pass.
  void ask(const std::shared_ptr<Peer>& connection, const std::string& id, const std::string& name);

 private:
  PeerSharing(std::shared_ptr<RemoteServer> server, Setup setup)
      : server_(std::move(server)), setup_(std::move(setup)) {}
  void answered(const std::shared_ptr<Peer>& connection, const std::string& id, const std::string& name, bool share);

  std::shared_ptr<RemoteServer> server_;
  const Setup setup_;
  // The question each connection waits on, and how many more requests came
  // while it did. Server queue.
  struct Asking {
    std::weak_ptr<Peer> connection;
    std::string id;
    size_t more = 0;
  };
  std::map<const Peer*, Asking> asking_;
  // A device may ask without pause, and with nobody to ask (headless) each
  // question is answered at once: the first few lines of each second are
  // written, the rest counted.
  ThrottledLine askLine_{server_->queue(), server_->clock(), "share requests", 1, 5};
  ThrottledLine answerLine_{server_->queue(), server_->clock(), "share answers", 1, 5};
};

}  // namespace qel
