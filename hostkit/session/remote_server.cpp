#include "hostkit/session/remote_server.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <future>

#include "core/log.h"
#include "core/peer_policy.h"
#include "core/text.h"

namespace qel {

using tavrin::Log;

namespace {

constexpr const char* loopbackHost = "127.0.0.1";
constexpr uint8_t pictureTag = 4;
constexpr uint8_t fileTag = 5;

bool isDeviceShelf(const Peer& peer) { return peer.isShelf() && !peer.passPeer; }

}  // namespace

std::optional<std::string> ServerStatus::displayName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string kept;
  for (size_t pos = 0; pos < name->size();) {
    const char32_t c = tavrin::text::decodeUTF8(*name, pos);
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) continue;
    tavrin::text::appendUTF8(kept, c);
  }
  // Spaces and tabs only; line breaks were control characters and are gone.
  auto isSpace = [](char32_t c) { return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; };
  size_t begin = 0;
  size_t end = kept.size();
  while (begin < end) {
    size_t next = begin;
    if (!isSpace(tavrin::text::decodeUTF8(kept, next))) break;
    begin = next;
  }
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(kept[start]) & 0xC0) == 0x80) --start;
    size_t probe = start;
    if (!isSpace(tavrin::text::decodeUTF8(kept, probe))) break;
    end = start;
  }
  if (begin == end) return std::nullopt;
  return tavrin::text::graphemePrefix(std::string_view(kept).substr(begin, end - begin), 40);
}

std::shared_ptr<RemoteServer> RemoteServer::make(Services services, Setup setup) {
  return std::shared_ptr<RemoteServer>(new RemoteServer(std::move(services), std::move(setup)));
}

RemoteServer::RemoteServer(Services services, Setup setup)
    : setup_(std::move(setup)),
      options_(setup_.options),
      queue_(std::move(services.queue)),
      main_(std::move(services.main)),
      clock_(std::move(services.clock)),
      network_(std::move(services.network)),
      events_(services.events ? std::move(services.events) : std::make_shared<HostEvents>()) {
  if (!setup_.tailscaleAddress) setup_.tailscaleAddress = [] { return std::optional<std::string>(); };
}

RemoteServer::~RemoteServer() {
  timer_.cancel();
  for (auto& [host, listener] : listeners_) listener->cancel();
}

std::string RemoteServer::text(std::string_view remoteHost) {
  std::string host(remoteHost.substr(0, remoteHost.find('%')));
  if (host.rfind("::ffff:", 0) == 0) host.erase(0, 7);
  return host;
}

bool RemoteServer::acceptsUpgrade(const std::vector<std::string>& headerNames) {
  return std::none_of(headerNames.begin(), headerNames.end(), [](const std::string& name) {
    if (name.size() != 6) return false;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "origin";
  });
}

std::optional<uint16_t> RemoteServer::listeningPort(const std::string& host) const {
  std::lock_guard lock(portsMutex_);
  auto found = ports_.find(host);
  if (found == ports_.end()) return std::nullopt;
  return found->second;
}

std::optional<uint16_t> RemoteServer::port() const {
  if (options_.port != 0) return options_.port;
  std::lock_guard lock(portsMutex_);
  if (ports_.empty()) return std::nullopt;
  return ports_.begin()->second;
}

void RemoteServer::start() {
  std::weak_ptr<RemoteServer> weak = weak_from_this();
  queue_->post([self = shared_from_this()] { self->refreshAddress(); });
  timer_ = queue_->every(options_.addressRefresh, [weak] {
    if (auto self = weak.lock()) self->refreshAddress();
  });
}

void RemoteServer::refreshAddress() {
  if (stopped_) return;
  const auto address = setup_.tailscaleAddress();
  // A loopback listener that could not be made (the port taken by another
  // program) is tried again as often as the Tailscale one.
  if (allowLocal_ && !listeners_.count(loopbackHost)) listen(loopbackHost, {});
  if (!address) {
    if (!ownAddress_) return;
    dropAddress(*ownAddress_);
    ownAddress_.reset();
    Log::info("Tailscale address not found");
    return;
  }
  if (ownAddress_ != address) {
    if (ownAddress_) dropAddress(*ownAddress_);
    ownAddress_ = address;
    Log::info("Tailscale address: " + *address);
  }
  // Does nothing while the listener exists; makes it again after a failure.
  listen(*address, {});
}

void RemoteServer::dropAddress(const std::string& host) {
  removeListener(host);
  listenFailures_.erase(host);
  if (listened_) listened_({host, ListenEvent::Kind::dropped, 0, {}});
}

void RemoteServer::listenFailed(const std::string& host, const std::string& error, const std::string& line) {
  // Tried again every refresh: the same reason is told once.
  auto [told, fresh] = listenFailures_.try_emplace(host, error);
  if (!fresh && told->second == error) return;
  told->second = error;
  Log::info(line);
  if (listened_) listened_({host, ListenEvent::Kind::failed, 0, error});
}

void RemoteServer::onListen(std::function<void(const ListenEvent&)> handler) { listened_ = std::move(handler); }

void RemoteServer::removeListener(const std::string& host) {
  auto found = listeners_.find(host);
  if (found == listeners_.end()) return;
  found->second->cancel();
  listeners_.erase(found);
  std::lock_guard lock(portsMutex_);
  ports_.erase(host);
}

void RemoteServer::listen(const std::string& host, std::function<void(std::optional<uint16_t>)> ready) {
  if (auto found = listeners_.find(host); found != listeners_.end()) {
    if (ready) ready(found->second->port());
    return;
  }
  platform::WebSocketListenerOptions settings;
  settings.maxMessageBytes = maxMessageBytes;
  settings.acceptUpgrade = &RemoteServer::acceptsUpgrade;
  settings.deadPeerSeconds = options_.deadPeerSeconds;
  settings.maxPending = options_.maxPending;
  settings.maxPendingPerAddress = options_.maxPendingPerAddress;
  // With port 0 the first listener takes any free port and the others
  // join it, so that one port stands in every link, whatever the address.
  auto result = network_->listen(host, port().value_or(0), std::move(settings));
  if (const auto* error = std::get_if<std::string>(&result)) {
    listenFailed(host, *error, "could not listen on " + host + ": " + *error);
    if (ready) ready(std::nullopt);
    return;
  }
  auto listener = std::get<std::shared_ptr<platform::WebSocketListener>>(std::move(result));
  listeners_[host] = listener;
  {
    std::lock_guard lock(portsMutex_);
    ports_[host] = listener->port();
  }
  if (listenFailures_.erase(host)) Log::info("listening on " + host + " again");
  if (listened_) listened_({host, ListenEvent::Kind::listening, listener->port(), {}});
  std::weak_ptr<RemoteServer> weak = weak_from_this();
  std::weak_ptr<platform::WebSocketListener> weakListener = listener;
  listener->start(
      queue_,
      [weak](std::shared_ptr<platform::WebSocketConnection> connection) {
        if (auto self = weak.lock()) self->accept(connection);
      },
      [weak, weakListener, host](const std::string& error) {
        auto listener = weakListener.lock();
        if (listener) listener->cancel();
        auto self = weak.lock();
        if (!self || !listener) return Log::info("listener on " + host + " failed: " + error);
        auto found = self->listeners_.find(host);
        if (found == self->listeners_.end() || found->second != listener)
          return Log::info("listener on " + host + " failed: " + error);
        self->removeListener(host);
        self->listenFailures_.erase(host);
        self->listenFailed(host, error, "listener on " + host + " failed: " + error);
      });
  if (ready) ready(listener->port());
}

void RemoteServer::setLocalAllowed(bool allowed, std::function<void(std::optional<uint16_t>)> completion) {
  queue_->post([self = shared_from_this(), allowed, completion = std::move(completion)]() mutable {
    if (self->stopped_) {
      if (completion) completion(std::nullopt);
      return;
    }
    self->allowLocal_ = allowed;
    if (allowed) {
      self->listen(loopbackHost, std::move(completion));
      return;
    }
    self->dropAddress(loopbackHost);
    // A withdrawn right is withdrawn from the connections that hold it too.
    self->closeLocalConnections();
    if (completion) completion(std::nullopt);
  });
}

std::vector<std::shared_ptr<Peer>> RemoteServer::everyPeer() const {
  std::vector<std::shared_ptr<Peer>> peers;
  if (active_) peers.push_back(active_);
  for (const auto& [key, peer] : pending_) peers.push_back(peer);
  for (const auto& [key, peer] : shelfPeers_) peers.push_back(peer);
  return peers;
}

void RemoteServer::closeLocalConnections() {
  for (const auto& peer : everyPeer()) {
    if (tavrin::PeerPolicy::isAllowed(peer->host(), ownAddress_, false)) continue;
    Log::info("local connections turned off, closing " + peer->host());
    peer->close();
  }
}

void RemoteServer::accept(const std::shared_ptr<platform::WebSocketConnection>& connection) {
  if (stopped_) return connection->cancel();
  const std::string raw = connection->remoteHost();
  if (raw.empty()) return connection->cancel();
  const std::string host = text(raw);
  if (!tavrin::PeerPolicy::isAllowed(host, ownAddress_, allowLocal_)) {
    Log::info("rejected peer " + host);
    connection->cancel();
    return;
  }
  auto peer = std::make_shared<Peer>(connection, host, clock_->uptime());
  pending_[peer.get()] = peer;
  std::weak_ptr<RemoteServer> weak = weak_from_this();
  std::weak_ptr<Peer> weakPeer = peer;
  const Peer* key = peer.get();
  // The wait for the first message ends with the connection: a timer left
  // running would keep the peer's memory and its own for the whole time-out
  // after every short-lived connection.
  auto helloWait = queue_->postAfter(options_.helloTimeout, [weak, weakPeer] {
    auto peer = weakPeer.lock();
    if (!peer || peer->authed() || peer->closed()) return;
    // A refused one was told already; this only ends it.
    if (auto self = weak.lock(); self && peer->state != Peer::State::rejected)
      self->noHello_.write("no hello from " + peer->host());
    peer->close();
  });
  peer->onClose = [weak, weakPeer, key, helloWait]() mutable {
    helloWait.cancel();
    if (auto self = weak.lock()) {
      // Keep the peer alive through its own departure handling.
      auto peer = weakPeer.lock();
      // Ill-formed text is closed by the WebSocket layer before it could
      // be answered; for a stranger it still counts as a failed attempt.
      if (peer && peer->illFormedText() && peer->state == Peer::State::pending)
        Log::info("auth failed from " + peer->host());
      self->pending_.erase(key);
      if (self->shelfPeers_.erase(key) && peer) {
        self->shelfLine_.write("shelf disconnected: " + peer->host() + " (" + std::to_string(self->shelfPeers_.size()) +
                               " open)");
        if (self->shelfClosed_) self->shelfClosed_(peer);
      }
      if (peer) self->closed(peer);
    }
  };
  peer->start(queue_, [weak, weakPeer](const Bytes& data) {
    auto self = weak.lock();
    auto peer = weakPeer.lock();
    if (self && peer) self->received(data, peer);
  });
}

void RemoteServer::closed(const std::shared_ptr<Peer>& peer) {
  if (peerClosed_) {
    peerClosed_(peer);
  } else if (active_ == peer) {
    active_.reset();
  }
}

void RemoteServer::route(Route route, PeerMessage handler) { routes_[size_t(route)] = std::move(handler); }

void RemoteServer::onPeerClosed(std::function<void(const std::shared_ptr<Peer>&)> handler) {
  peerClosed_ = std::move(handler);
}

void RemoteServer::onShelfClosed(std::function<void(const std::shared_ptr<Peer>&)> handler) {
  shelfClosed_ = std::move(handler);
}

std::vector<std::shared_ptr<Peer>> RemoteServer::shelfConnections() const {
  std::vector<std::shared_ptr<Peer>> peers;
  for (const auto& [key, peer] : shelfPeers_) peers.push_back(peer);
  return peers;
}

void RemoteServer::onClipboardPicture(
    std::function<void(const tavrin::ClipPicture&, const std::string& from)> handler) {
  clipboardPicture_ = std::move(handler);
}

void RemoteServer::onStop(std::function<void()> handler) { stopping_ = std::move(handler); }

void RemoteServer::activate(const std::shared_ptr<Peer>& peer) {
  pending_.erase(peer.get());
  peer->authenticate(Peer::State::device);
  active_ = peer;
  incomingImage_ = {};
}

void RemoteServer::activateShelf(const std::shared_ptr<Peer>& peer, std::optional<std::string> passPeer,
                                 std::optional<std::string> pass) {
  peer->authenticate(Peer::State::shelf);
  peer->passPeer = std::move(passPeer);
  peer->pass = std::move(pass);
  pending_.erase(peer.get());
  shelfPeers_[peer.get()] = peer;
  shelfLine_.write("shelf connected: " + peer->host() + (peer->passPeer ? " (another Veru)" : "") + " (" +
                   std::to_string(shelfPeers_.size()) + " open)");
}

void RemoteServer::clipboardPiece(const Bytes& data) {
  auto piece = tavrin::ClipChunk::decode(data);
  if (!piece) return;
  auto picture = incomingImage_.add(std::move(*piece));
  if (!picture) return;
  Log::info("clipboard image from phone: " + std::to_string(picture->data.size() / 1024) + "KB");
  if (clipboardPicture_) clipboardPicture_(*picture, activeName_);
  std::weak_ptr<RemoteServer> weak = weak_from_this();
  main_->post([weak, picture = std::move(*picture), name = activeName_] {
    if (auto self = weak.lock()) self->events_->clipboardPicture(picture.data, picture.format, name);
  });
}

void RemoteServer::disconnectEveryone() {
  // Each close callback takes its peer out of the maps; work on copies.
  if (auto device = active_) device->close();
  auto pending = pending_;
  for (const auto& [key, peer] : pending) peer->close();
  pending_.clear();
  auto shelves = shelfPeers_;
  for (const auto& [key, peer] : shelves) peer->close();
  shelfPeers_.clear();
}

void RemoteServer::disconnectAll() {
  std::weak_ptr<RemoteServer> weak = weak_from_this();
  queue_->post([weak] {
    if (auto self = weak.lock()) self->disconnectEveryone();
  });
}

void RemoteServer::received(const Bytes& data, const std::shared_ptr<Peer>& peer) {
  const bool isActive = peer == active_;
  if (!data.empty() && data[0] == fileTag) {
    if (isDeviceShelf(*peer)) {
      if (const auto& route = routes_[size_t(Route::filePiece)]) route(peer, data);
    }
    return;
  }
  if (!data.empty() && data[0] == pictureTag) {
    if (isDeviceShelf(*peer)) {
      if (const auto& route = routes_[size_t(Route::shelfPicture)]) route(peer, data);
    } else if (isActive && !peer->isShelf()) {
      clipboardPiece(data);
    }
    return;
  }
  if (!peer->authed()) {
    if (const auto& route = routes_[size_t(Route::authenticate)]) route(peer, data);
    return;
  }
  if (!peer->isShelf()) {
    // A replaced device's messages are dropped.
    if (!isActive) return;
    peer->lastHeard = clock_->uptime();
    if (const auto& route = routes_[size_t(Route::deviceMessage)]) route(peer, data);
    return;
  }
  if (const auto& route = routes_[size_t(Route::shelfMessage)]) route(peer, data);
}

void RemoteServer::stop() {
  auto work = [this] {
    stopped_ = true;
    timer_.cancel();
    for (auto& [host, listener] : listeners_) listener->cancel();
    listeners_.clear();
    {
      std::lock_guard lock(portsMutex_);
      ports_.clear();
    }
    if (stopping_) stopping_();
    for (const auto& peer : everyPeer()) peer->close();
  };
  if (queue_->isCurrent()) return work();
  std::promise<void> done;
  queue_->post([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace qel
