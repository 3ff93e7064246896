#include "hostkit/shelf_service.h"

#include <string_view>

#include "core/client_message.h"
#include "core/peer_policy.h"
#include "core/weak_call.h"

namespace qel {

std::shared_ptr<ShelfService> ShelfService::make(std::shared_ptr<RemoteServer> server, tavrin::QueuePtr wakeQueue) {
  auto service = std::shared_ptr<ShelfService>(new ShelfService(server, std::move(wakeQueue)));
  server->route(RemoteServer::Route::shelfMessage, tavrin::weakly(service, &ShelfService::received));
  return service;
}

ShelfService::ShelfService(std::shared_ptr<RemoteServer> server, tavrin::QueuePtr wakeQueue)
    : server_(server), wake_(WakeRequests::make(server, std::move(wakeQueue))) {}

bool ShelfService::hello(const std::shared_ptr<Peer>& peer, const std::string& token) {
  auto server = server_.lock();
  if (!server) return false;
  const auto own = server->setup().token();
  if (!own || !tavrin::PeerPolicy::constantTimeEqual(token, *own)) return false;
  server->activateShelf(peer);
  return true;
}

void ShelfService::received(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& data) {
  // Another Veru may only read the shelf; waking is the device's.
  if (peer->passPeer) return;
  const auto message =
      tavrin::ClientMessage::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!message) return;
  const auto valid = message->validated();
  if (!valid) return;
  if (const auto* wake = valid->as<tavrin::ClientMessage::ShelfWake>()) wake_->request(peer, wake->mac);
}

}  // namespace qel
