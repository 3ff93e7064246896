#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/queue.h"
#include "hostkit/peer.h"
#include "hostkit/remote_server.h"
#include "hostkit/wake_requests.h"

namespace qel {

// The shelf service on shelf connections, as far as this build serves it:
// the device's own shelf connection, opened with the token, and its wake
// requests. Other requests are ignored; another Veru's pass opens nothing.
// Registers its route with the server; everything runs on the server queue.
class ShelfService : public std::enable_shared_from_this<ShelfService> {
 public:
  // `wakeQueue`: where wake requests run, apart from the server queue.
  static std::shared_ptr<ShelfService> make(std::shared_ptr<RemoteServer> server, tavrin::QueuePtr wakeQueue);

  // The device session's shelf-hello step: true when the connection was
  // taken as the device's shelf connection.
  bool hello(const std::shared_ptr<Peer>& peer, const std::string& token);

 private:
  ShelfService(std::shared_ptr<RemoteServer> server, tavrin::QueuePtr wakeQueue);
  void received(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data);

  std::weak_ptr<RemoteServer> server_;
  std::shared_ptr<WakeRequests> wake_;
};

}  // namespace qel
