#include "platform/fake/web_socket.h"

namespace platform::fake {

std::pair<std::shared_ptr<WebSocketConnection>, std::shared_ptr<WebSocketConnection>> WebSocketConnection::makePair(
    std::string hostOfA, std::string hostOfB, WebSocketListenerOptions options) {
  auto a = std::make_shared<WebSocketConnection>();
  auto b = std::make_shared<WebSocketConnection>();
  a->remoteHost_ = std::move(hostOfB);
  b->remoteHost_ = std::move(hostOfA);
  a->options_ = options;
  b->options_ = std::move(options);
  a->partner_ = b;
  b->partner_ = a;
  return {a, b};
}

void deliverEvent(tavrin::Queue& queue, std::shared_ptr<WebSocketEvents> events, std::shared_ptr<bool> finalDelivered,
                  std::function<void(WebSocketEvents&)> event, bool final) {
  queue.post([events = std::move(events), flag = std::move(finalDelivered), event = std::move(event), final] {
    if (*flag) return;
    if (final) *flag = true;
    event(*events);
  });
}

void WebSocketConnection::post(std::function<void(WebSocketEvents&)> event, bool final) {
  if (!queue_) return;
  deliverEvent(*queue_, events_, finalDelivered_, std::move(event), final);
}

void WebSocketConnection::start(tavrin::QueuePtr queue, WebSocketEvents events) {
  queue_ = std::move(queue);
  events_ = std::make_shared<WebSocketEvents>(std::move(events));
  started_ = true;
  if (ended_) return;
  if (options_.acceptUpgrade && !options_.acceptUpgrade(upgradeHeaders_)) return refuse("upgrade refused");
  post([](WebSocketEvents& e) {
    if (e.onReady) e.onReady();
  });
  while (!inbox_.empty()) {
    auto message = std::move(inbox_.front());
    inbox_.pop_front();
    arrive(std::move(message));
  }
}

void WebSocketConnection::refuse(const std::string& error) {
  ended_ = true;
  post(
      [error](WebSocketEvents& e) {
        if (e.onFailed) e.onFailed(error);
      },
      true);
  if (auto partner = partner_.lock())
    partner->endWith([error](WebSocketEvents& e) {
      if (e.onFailed) e.onFailed(error);
    });
}

void WebSocketConnection::arrive(Message message) {
  if (ended_) return;
  if (!started_) {
    inbox_.push_back(std::move(message));
    return;
  }
  if (options_.maxMessageBytes && message.data.size() > options_.maxMessageBytes) {
    breakConnection("message too big");
    return;
  }
  if (events_->onArrival) events_->onArrival(message.data, message.opcode);
  post([self = shared_from_this(), message = std::move(message)](WebSocketEvents& e) mutable {
    if (e.onMessage)
      e.onMessage(std::move(message.data), message.opcode);
    else
      self->received_.push_back(std::move(message));
  });
}

void WebSocketConnection::send(std::vector<uint8_t> data, WebSocketOpcode opcode, SendDone done) {
  if (ended_) {
    if (done) post([done = std::move(done)](WebSocketEvents&) { done(false); });
    return;
  }
  Message message{std::move(data), opcode};
  if (holdSends_) {
    held_.push_back({std::move(message), std::move(done)});
    return;
  }
  sent_.push_back(message);
  if (auto partner = partner_.lock()) partner->arrive(std::move(message));
  if (done) post([done = std::move(done)](WebSocketEvents&) { done(true); });
}

void WebSocketConnection::completeSend(bool ok) {
  if (held_.empty()) return;
  Held held = std::move(held_.front());
  held_.pop_front();
  if (ok && !ended_) {
    sent_.push_back(held.message);
    if (auto partner = partner_.lock()) partner->arrive(std::move(held.message));
  }
  if (held.done) post([done = std::move(held.done), ok](WebSocketEvents&) { done(ok); });
}

size_t WebSocketConnection::unsentBytes() const {
  size_t total = 0;
  for (const auto& held : held_) total += held.message.data.size();
  return total;
}

void WebSocketConnection::endWith(std::function<void(WebSocketEvents&)> event) {
  if (ended_) return;
  ended_ = true;
  for (auto& held : held_)
    if (held.done) post([done = std::move(held.done)](WebSocketEvents&) { done(false); });
  held_.clear();
  post(std::move(event), true);
}

void WebSocketConnection::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  const bool wasOpen = !ended_;
  endWith([](WebSocketEvents& e) {
    if (e.onCancelled) e.onCancelled();
  });
  // A cancelled open connection says goodbye with a normal close frame.
  if (auto partner = partner_.lock(); partner && wasOpen) {
    if (!partner->ended_) {
      partner->closeFrameReceived_ = true;
      partner->post([](WebSocketEvents& e) {
        if (e.onCloseFrame) e.onCloseFrame(1000);
      });
    }
  }
}

void WebSocketConnection::sendCloseFrame(uint16_t code) {
  if (ended_) return;
  ended_ = true;
  if (auto partner = partner_.lock(); partner && !partner->ended_) {
    partner->closeFrameReceived_ = true;
    partner->post([code](WebSocketEvents& e) {
      if (e.onCloseFrame) e.onCloseFrame(code);
    });
  }
}

void WebSocketConnection::breakConnection(const std::string& error) {
  endWith([error](WebSocketEvents& e) {
    if (e.onFailed) e.onFailed(error);
  });
  if (auto partner = partner_.lock())
    partner->endWith([error](WebSocketEvents& e) {
      if (e.onFailed) e.onFailed(error);
    });
}

WebSocketNetwork::ListenResult WebSocketNetwork::listen(const std::string& host, uint16_t port,
                                                        WebSocketListenerOptions options) {
  std::shared_ptr<WebSocketListener> listener;
  {
    std::lock_guard lock(mutex_);
    if (auto failure = failures_.find(host); failure != failures_.end()) return failure->second;
    if (port == 0) port = nextPort_++;
    listener = std::make_shared<WebSocketListener>(host, port, std::move(options), history_);
    listeners_.push_back(listener);
    history_->add("listen " + host);
  }
  return std::shared_ptr<platform::WebSocketListener>(listener);
}

void WebSocketNetwork::failListen(const std::string& host, std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  if (error)
    failures_[host] = *error;
  else
    failures_.erase(host);
}

std::shared_ptr<WebSocketListener> WebSocketNetwork::listener(const std::string& host) const {
  std::lock_guard lock(mutex_);
  for (const auto& weak : listeners_)
    if (auto listener = weak.lock(); listener && listener->host_ == host && listener->live()) return listener;
  return nullptr;
}

std::vector<std::string> WebSocketNetwork::history() const {
  std::lock_guard lock(history_->mutex);
  return history_->lines;
}

std::shared_ptr<WebSocketConnection> WebSocketNetwork::connect(const std::string& host, const std::string& fromHost,
                                                               std::vector<std::string> headerNames) {
  auto target = listener(host);
  if (!target) return nullptr;
  auto [server, client] = WebSocketConnection::makePair(host, fromHost, target->options_);
  client->options_ = {};
  server->upgradeHeaders_ = std::move(headerNames);
  target->queue_->post([target, server = server] {
    if (target->live() && target->onConnection_) target->onConnection_(server);
  });
  return client;
}

void WebSocketListener::start(tavrin::QueuePtr queue,
                              std::function<void(std::shared_ptr<platform::WebSocketConnection>)> onConnection,
                              std::function<void(const std::string&)> onFailed) {
  queue_ = std::move(queue);
  onConnection_ = std::move(onConnection);
  onFailed_ = std::move(onFailed);
  started_ = true;
}

void WebSocketListener::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  history_->add("cancel " + host_);
}

void WebSocketListener::fail(const std::string& error) {
  if (!queue_) return;
  queue_->post([self = shared_from_this(), error] {
    if (!self->cancelled_ && self->onFailed_) self->onFailed_(error);
  });
}

}  // namespace platform::fake
