#include "hostkit/session/admission.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/client_message.h"
#include "core/peer_policy.h"
#include "core/server_message.h"
#include "core/shelf_peer.h"
#include "core/weak_call.h"

namespace qel {

using tavrin::ClientMessage;

namespace {

bool isToken(const std::string& offered, const std::optional<std::string>& token) {
  return token && tavrin::PeerPolicy::constantTimeEqual(offered, *token);
}

}  // namespace

Admission::Verdict Admission::decide(const std::vector<uint8_t>& first, const std::optional<std::string>& token,
                                     const PassHolder& passHolder) {
  const auto message =
      ClientMessage::decode(std::string_view(reinterpret_cast<const char*>(first.data()), first.size()));
  if (!message) return Refused{};
  if (const auto* hello = message->as<ClientMessage::Hello>()) {
    if (isToken(hello->hello.token, token)) return Device{hello->hello};
    return Refused{};
  }
  const auto* shelfHello = message->as<ClientMessage::ShelfHello>();
  if (!shelfHello) return Refused{};
  if (isToken(shelfHello->token, token)) return DeviceShelf{};
  if (!passHolder || !tavrin::ShelfPeer::isPass(shelfHello->token)) return Refused{};
  if (auto id = passHolder(shelfHello->token)) return OtherHost{std::move(*id), shelfHello->token};
  return Refused{};
}

std::shared_ptr<Admission> Admission::make(Setup setup) {
  auto admission = std::shared_ptr<Admission>(new Admission(std::move(setup)));
  admission->setup_.server->route(RemoteServer::Route::authenticate, tavrin::weakly(admission, &Admission::admit));
  return admission;
}

Admission::Admission(Setup setup)
    : setup_(std::move(setup)), authLine_(setup_.server->queue(), setup_.server->clock(), "failed attempts", 1, 10) {
  if (!setup_.token) setup_.token = [] { return std::optional<std::string>(); };
}

void Admission::admit(const std::shared_ptr<Peer>& peer, const std::vector<uint8_t>& first) {
  // Once refused, a connection gets no further attempt: it could otherwise
  // try token after token while its answer is delayed.
  if (peer->state == Peer::State::rejected) return;
  PassHolder passHolder;
  if (const auto& passes = setup_.passes)
    passHolder = [&passes](const std::string& pass) { return passes->peerID(pass); };
  const auto verdict = decide(first, setup_.token(), passHolder);
  if (const auto* device = std::get_if<Device>(&verdict); device && setup_.device)
    return setup_.device(peer, device->hello);
  if (std::holds_alternative<DeviceShelf>(verdict) && setup_.shelf) return setup_.shelf(peer, std::nullopt);
  if (const auto* host = std::get_if<OtherHost>(&verdict); host && setup_.shelf) return setup_.shelf(peer, *host);
  refuse(peer);
}

double Admission::failureFrom(const std::string& host) {
  const double now = setup_.server->clock()->uptime();
  auto stale = [&](const Failures& failures) { return now - failures.last > setup_.failureMemory; };
  if (failures_.size() >= maxRememberedAddresses && !failures_.count(host)) {
    std::erase_if(failures_, [&](const auto& entry) { return stale(entry.second); });
    if (failures_.size() >= maxRememberedAddresses)
      failures_.erase(std::min_element(failures_.begin(), failures_.end(),
                                       [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
  }
  auto& failures = failures_[host];
  if (stale(failures)) failures.count = 0;
  failures.count = std::min(failures.count + 1, 32u);
  failures.last = now;
  return std::min(setup_.failureDelay * std::ldexp(1.0, static_cast<int>(failures.count) - 1),
                  std::max(setup_.failureDelay, setup_.maxFailureDelay));
}

void Admission::refuse(const std::shared_ptr<Peer>& peer) {
  peer->refuse();
  authLine_.write("auth failed from " + peer->host());
  std::weak_ptr<Admission> weak = weak_from_this();
  std::weak_ptr<Peer> weakPeer = peer;
  setup_.server->queue()->postAfter(failureFrom(peer->host()), [weak, weakPeer] {
    auto peer = weakPeer.lock();
    // Only a connection that is still unauthenticated gets the late answer.
    if (!weak.lock() || !peer || peer->authed()) return;
    if (auto text = tavrin::ServerMessage(tavrin::server_messages::AuthFailed{}).encode()) peer->sendFinal(*text);
  });
}

}  // namespace qel
