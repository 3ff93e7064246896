#pragma once

#include <memory>
#include <string>

#include "hostkit/peer.h"
#include "hostkit/remote_server.h"

namespace qel {

// Sharing this host's shelf with a new Veru that the device names on its
// shelf connection: the user is asked through the server's `onPeerAsk` on
// the main queue; on yes the peer store issues a pass, and the device hears
// `shelfPeerPass` with it (without one for no). The shelf service hands it
// each `shelfPeerAsk` of a device's shelf connection. Server queue.
class PeerSharing : public std::enable_shared_from_this<PeerSharing> {
 public:
  static std::shared_ptr<PeerSharing> make(std::shared_ptr<RemoteServer> server);

  // Ignored without a peer store. This Veru's own id (or no id of its own)
  // is answered at once with no pass. An answer that comes after the
  // connection closed sends nothing and issues no pass.
  void ask(const std::shared_ptr<Peer>& connection, const std::string& id, const std::string& name);

 private:
  explicit PeerSharing(std::shared_ptr<RemoteServer> server) : server_(std::move(server)) {}
  void answered(const std::shared_ptr<Peer>& connection, const std::string& id, const std::string& name, bool share);

  std::shared_ptr<RemoteServer> server_;
};

}  // namespace qel
