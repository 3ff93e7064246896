#include "hostkit/links/wake_requests.h"

#include "core/enum_words.h"
#include "core/fit_state.h"
#include "core/log.h"
#include "core/server_message.h"

namespace qel {

using tavrin::WakeRefusal;

std::shared_ptr<WakeRequests> WakeRequests::make(std::shared_ptr<RemoteServer> server, tavrin::QueuePtr queue,
                                                 Sending sending) {
  return std::shared_ptr<WakeRequests>(new WakeRequests(std::move(server), std::move(queue), std::move(sending)));
}

WakeRequests::WakeRequests(std::shared_ptr<RemoteServer> server, tavrin::QueuePtr queue, Sending sending)
    : server_(server),
      queue_(std::move(queue)),
      sending_(std::move(sending)),
      line_(server->queue(), server->clock(), "wake requests", 1, 5) {}

std::optional<WakeRefusal> WakeRequests::decide(const std::string& mac, double now) {
  if (!sending_.allowed || !sending_.allowed()) return WakeRefusal::notAllowed;
  {
    std::lock_guard lock(mutex_);
    if (!limit_.allow(mac, now)) {
      line_.write("wake: too many wake requests, one refused");
      return WakeRefusal::noNetwork;
    }
  }
  if (!sending_.sender) return WakeRefusal::noNetwork;
  return sending_.sender->send(mac);
}

void WakeRequests::request(const std::shared_ptr<Peer>& peer, const std::string& mac) {
  auto server = server_.lock();
  if (!server) return;
  if (waiting_->fetch_add(1) >= maxWaiting) {
    waiting_->fetch_sub(1);
    line_.write("wake: too many requests waiting, one dropped");
    return;
  }
  std::weak_ptr<Peer> weakPeer = peer;
  std::weak_ptr<RemoteServer> weakServer = server;
  queue_->post([weak = weak_from_this(), weakServer, weakPeer, mac, waiting = waiting_] {
    waiting->fetch_sub(1);
    auto self = weak.lock();
    auto server = weakServer.lock();
    if (!self || !server) return;
    const auto outcome = self->decide(mac, server->clock()->uptime());
    self->line_.write("wake: " + std::string(outcome ? tavrin::rawValue(*outcome) : "sent"));
    std::optional<std::string> reason;
    if (outcome) reason = std::string(tavrin::rawValue(*outcome));
    server->queue()->post([weakServer, weakPeer, mac, reason] {
      auto peer = weakPeer.lock();
      if (!weakServer.lock() || !peer || peer->closed()) return;
      peer->send(tavrin::server_messages::ShelfWoke{mac, reason});
    });
  });
}

}  // namespace qel
