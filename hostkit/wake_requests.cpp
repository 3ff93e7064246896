#include "hostkit/wake_requests.h"

#include "core/enum_words.h"
#include "core/fit_state.h"
#include "core/log.h"
#include "core/server_message.h"

namespace qel {

using tavrin::Log;
using tavrin::WakeRefusal;

std::shared_ptr<WakeRequests> WakeRequests::make(std::shared_ptr<RemoteServer> server, tavrin::QueuePtr queue) {
  return std::shared_ptr<WakeRequests>(new WakeRequests(std::move(server), std::move(queue)));
}

void WakeRequests::request(const std::shared_ptr<Peer>& peer, const std::string& mac) {
  auto server = server_.lock();
  if (!server) return;
  if (waiting_->fetch_add(1) >= maxWaiting) {
    waiting_->fetch_sub(1);
    Log::info("wake: too many requests waiting, one dropped");
    return;
  }
  std::weak_ptr<Peer> weakPeer = peer;
  std::weak_ptr<RemoteServer> weakServer = server;
  queue_->post([weakServer, weakPeer, mac, waiting = waiting_, allowed = server->setup().wakeAllowed,
                sender = server->setup().wake, serverQueue = server->queue()] {
    waiting->fetch_sub(1);
    std::optional<WakeRefusal> outcome;
    if (!allowed()) {
      outcome = WakeRefusal::notAllowed;
    } else if (!sender) {
      outcome = WakeRefusal::noNetwork;
    } else {
      outcome = sender->send(mac);
    }
    Log::info("wake: " + std::string(outcome ? tavrin::rawValue(*outcome) : "sent"));
    std::optional<std::string> reason;
    if (outcome) reason = std::string(tavrin::rawValue(*outcome));
    serverQueue->post([weakServer, weakPeer, mac, reason] {
      auto peer = weakPeer.lock();
      if (!weakServer.lock() || !peer || peer->closed()) return;
      peer->send(tavrin::server_messages::ShelfWoke{mac, reason});
    });
  });
}

}  // namespace qel
