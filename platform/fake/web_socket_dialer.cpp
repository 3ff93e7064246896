#include "platform/fake/web_socket_dialer.h"

#include "platform/fake/web_socket.h"

#include <utility>

namespace platform::fake {

void ScriptedWebSocket::post(std::function<void(WebSocketEvents&)> event, bool final) {
  if (!queue_) {
    early_.push_back({std::move(event), final});
    return;
  }
  deliverEvent(*queue_, events_, finalDelivered_, std::move(event), final);
}

void ScriptedWebSocket::start(tavrin::QueuePtr queue, WebSocketEvents events) {
  queue_ = std::move(queue);
  events_ = std::make_shared<WebSocketEvents>(std::move(events));
  started_ = true;
  for (auto& [event, final] : std::exchange(early_, {})) post(std::move(event), final);
  for (const auto& message : std::exchange(earlyArrivals_, {}))
    if (events_->onArrival) events_->onArrival(message.data, message.opcode);
}

void ScriptedWebSocket::end() {
  ended_ = true;
  for (auto& held : held_)
    if (held.done) post([done = std::move(held.done)](WebSocketEvents&) { done(false); });
  held_.clear();
}

void ScriptedWebSocket::send(std::vector<uint8_t> data, WebSocketOpcode opcode, SendDone done) {
  if (ended_) {
    if (done) post([done = std::move(done)](WebSocketEvents&) { done(false); });
    return;
  }
  Message message{std::move(data), opcode};
  if (holdSends_) {
    held_.push_back({std::move(message), std::move(done)});
    return;
  }
  sent_.push_back(std::move(message));
  if (done) post([done = std::move(done)](WebSocketEvents&) { done(true); });
}

void ScriptedWebSocket::completeSend(bool ok) {
  if (held_.empty()) return;
  Held held = std::move(held_.front());
  held_.pop_front();
  if (ok) sent_.push_back(std::move(held.message));
  if (held.done) post([done = std::move(held.done), ok](WebSocketEvents&) { done(ok); });
}

size_t ScriptedWebSocket::unsentBytes() const {
  size_t total = 0;
  for (const auto& held : held_) total += held.message.data.size();
  return total;
}

void ScriptedWebSocket::close(uint16_t code) {
  if (closeCode_) return;
  closeCode_ = code;
  end();
  post(
      [](WebSocketEvents& e) {
        if (e.onCancelled) e.onCancelled();
      },
      true);
}

void ScriptedWebSocket::ready() {
  if (!ended_)
    post([](WebSocketEvents& e) {
      if (e.onReady) e.onReady();
    });
}

void ScriptedWebSocket::receive(std::vector<uint8_t> data, WebSocketOpcode opcode) {
  if (ended_) return;
  if (data.size() > options_.maxMessageBytes) return fail("message too big");
  // The test's thread stands for the connection's own.
  if (!events_)
    earlyArrivals_.push_back({data, opcode});
  else if (events_->onArrival)
    events_->onArrival(data, opcode);
  post([data = std::move(data), opcode](WebSocketEvents& e) mutable {
    if (e.onMessage) e.onMessage(std::move(data), opcode);
  });
}

void ScriptedWebSocket::receiveText(const std::string& text) {
  receive(std::vector<uint8_t>(text.begin(), text.end()), WebSocketOpcode::text);
}

void ScriptedWebSocket::fail(const std::string& error) {
  if (ended_) return;
  end();
  post(
      [error](WebSocketEvents& e) {
        if (e.onFailed) e.onFailed(error);
      },
      true);
}

void ScriptedWebSocket::sendCloseFrame(uint16_t code) {
  if (ended_) return;
  end();
  post([code](WebSocketEvents& e) {
    if (e.onCloseFrame) e.onCloseFrame(code);
  });
}

std::vector<std::string> ScriptedWebSocket::sentTexts() const {
  std::vector<std::string> texts;
  for (const auto& message : sent_)
    if (message.opcode == WebSocketOpcode::text) texts.push_back(message.text());
  return texts;
}

std::shared_ptr<WebSocketClientConnection> WebSocketDialer::connect(const std::string& host, uint16_t port,
                                                                    const std::string& path,
                                                                    WebSocketClientOptions options) {
  auto connection = std::make_shared<ScriptedWebSocket>(host, port, path, options);
  connections_.push_back(connection);
  return connection;
}

}  // namespace platform::fake
