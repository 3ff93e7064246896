#include "hostkit/session/peer.h"

#include "core/log.h"

namespace qel {

namespace {

Peer::Bytes utf8(std::string_view text) { return Peer::Bytes(text.begin(), text.end()); }

}  // namespace

Peer::Peer(std::shared_ptr<platform::WebSocketConnection> connection, std::string host, double now)
    : lastHeard(now), connection_(std::move(connection)), host_(std::move(host)) {}

Peer::~Peer() {
  // A peer that was never closed must not leave its connection running.
  if (connection_ && !closed_) connection_->cancel();
}

void Peer::start(tavrin::QueuePtr queue, std::function<void(const Bytes&)> onMessage) {
  std::weak_ptr<Peer> weak = weak_from_this();
  platform::WebSocketEvents events;
  events.onMessage = [weak, onMessage = std::move(onMessage)](Bytes data, Opcode) {
    auto self = weak.lock();
    if (!self || self->closed_) return;
    // Text and binary alike: the server tells them apart by their bytes.
    onMessage(data);
  };
  events.onCloseFrame = [weak](uint16_t code) {
    auto self = weak.lock();
    if (!self) return;
    if (code == 1000) self->leftOnPurpose_ = true;
    self->close();
  };
  events.onFailed = [weak](const std::string&) {
    if (auto self = weak.lock()) self->finish();
  };
  events.onIllFormedText = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->illFormedText_ = true;
    self->finish();
  };
  events.onCancelled = [weak] {
    if (auto self = weak.lock()) self->finish();
  };
  connection_->start(std::move(queue), std::move(events));
}

void Peer::finish() {
  if (closed_) return;
  closed_ = true;
  queued_.clear();
  queuedBytes_ = 0;
  onSent = nullptr;
  auto handler = std::move(onClose);
  onClose = nullptr;
  if (handler) handler();
}

void Peer::authenticate(State as) {
  const bool first = !authed();
  state = as;
  if (first) connection_->markAuthenticated();
}

void Peer::refuse() {
  if (authed()) return;
  state = State::rejected;
  connection_->markRefused();
}

void Peer::close() {
  connection_->cancel();
  finish();
}

bool Peer::roomFor(size_t extra) {
  if (connection_->unsentBytes() + queuedBytes_ + extra <= maxUnsentBytes) return true;
  tavrin::Log::info("closing " + host_ + ": more than 32 MiB not taken by the network");
  close();
  return false;
}

void Peer::sendText(std::string_view text) { send(utf8(text), Opcode::text); }

void Peer::sendBinary(Bytes data) { send(std::move(data), Opcode::binary); }

void Peer::send(Bytes data, Opcode opcode, platform::WebSocketConnection::SendDone done) {
  if (closed_ || !roomFor(data.size())) {
    if (done) done(false);
    return;
  }
  // A broken connection shows itself through the connection's events.
  connection_->send(std::move(data), opcode, std::move(done));
}

void Peer::send(const tavrin::ServerMessage& message) {
  if (auto text = message.encode()) sendText(*text);
}

void Peer::enqueueText(std::string_view text) { enqueue(utf8(text), Opcode::text); }

void Peer::enqueue(Bytes data, Opcode opcode, std::optional<uint32_t> transfer) {
  if (closed_ || !roomFor(data.size())) return;
  queuedBytes_ += data.size();
  queued_.push_back({std::move(data), opcode, transfer});
  drain();
}

void Peer::drain() {
  if (draining_ || closed_ || queued_.empty()) return;
  draining_ = true;
  Queued next = std::move(queued_.front());
  queued_.pop_front();
  queuedBytes_ -= next.data.size();
  std::weak_ptr<Peer> weak = weak_from_this();
  connection_->send(std::move(next.data), next.opcode, [weak](bool ok) {
    auto self = weak.lock();
    if (!self) return;
    self->draining_ = false;
    if (!ok) {
      // The connection's own events close it; what waited is of no use now.
      self->queued_.clear();
      self->queuedBytes_ = 0;
    }
    self->drain();
    if (self->onSent) self->onSent();
  });
}

void Peer::dropQueued(uint32_t transfer) {
  std::erase_if(queued_, [&](const Queued& record) {
    if (record.transfer != transfer) return false;
    queuedBytes_ -= record.data.size();
    return true;
  });
}

void Peer::sendFinal(std::string_view text, bool thenClose) {
  if (closed_) return;
  Bytes data = utf8(text);
  if (!roomFor(data.size())) return;
  // The completion keeps the peer until it has closed it.
  connection_->send(std::move(data), Opcode::text, [self = shared_from_this(), thenClose](bool) {
    if (thenClose) self->close();
  });
}

}  // namespace qel
