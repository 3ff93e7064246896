#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web_socket_client.h"

namespace platform::fake {

// A client connection whose far end is the test: it records what the client
// sends and how it closed, and delivers what the test makes the host say.
// Events run on the queue handed to start(), like a real connection's.
class ScriptedWebSocket final : public WebSocketClientConnection,
                                public std::enable_shared_from_this<ScriptedWebSocket> {
 public:
  struct Message {
    std::vector<uint8_t> data;
    WebSocketOpcode opcode;
    std::string text() const { return std::string(data.begin(), data.end()); }
  };

  ScriptedWebSocket(std::string host, uint16_t port, std::string path, WebSocketClientOptions options)
      : host_(std::move(host)), port_(port), path_(std::move(path)), options_(options) {}

  std::string remoteHost() const override { return host_; }
  uint16_t remotePort() const override { return port_; }
  void start(tavrin::QueuePtr queue, WebSocketEvents events) override;
  void send(std::vector<uint8_t> data, WebSocketOpcode opcode, SendDone done = {}) override;
  void cancel() override { close(WebSocketCloseCode::normal); }
  void close(uint16_t code) override;
  size_t unsentBytes() const override;

  // The host's side.
  void ready();
  void receive(std::vector<uint8_t> data, WebSocketOpcode opcode = WebSocketOpcode::binary);
  void receiveText(const std::string& text);
  void fail(const std::string& error = "connection reset");
  void sendCloseFrame(uint16_t code);
  // Sends stay in flight until completeSend() lets the oldest one go.
  void holdSends(bool hold) { holdSends_ = hold; }
  size_t heldSends() const { return held_.size(); }
  // The size of the oldest send still held; 0 when none is.
  size_t oldestHeldBytes() const { return held_.empty() ? 0 : held_.front().message.data.size(); }
  void completeSend(bool ok = true);

  // Inspection.
  const std::string& path() const { return path_; }
  const WebSocketClientOptions& options() const { return options_; }
  bool started() const { return started_; }
  // The code of close(), or nothing while it was not closed by the client.
  std::optional<uint16_t> closeCode() const { return closeCode_; }
  const std::vector<Message>& sent() const { return sent_; }
  std::vector<std::string> sentTexts() const;

 private:
  struct Held {
    Message message;
    SendDone done;
  };
  void post(std::function<void(WebSocketEvents&)> event, bool final = false);
  void end();

  std::string host_;
  uint16_t port_;
  std::string path_;
  WebSocketClientOptions options_;
  tavrin::QueuePtr queue_;
  std::shared_ptr<WebSocketEvents> events_;
  // Events from before start(), delivered once it came.
  std::vector<std::pair<std::function<void(WebSocketEvents&)>, bool>> early_;
  std::vector<Message> earlyArrivals_;
  std::shared_ptr<bool> finalDelivered_ = std::make_shared<bool>(false);
  std::deque<Held> held_;
  std::vector<Message> sent_;
  std::optional<uint16_t> closeCode_;
  bool started_ = false;
  bool ended_ = false;
  bool holdSends_ = false;
};

// Makes scripted connections and keeps them for the test, oldest first.
class WebSocketDialer final : public platform::WebSocketDialer {
 public:
  std::shared_ptr<WebSocketClientConnection> connect(const std::string& host, uint16_t port, const std::string& path,
                                                     WebSocketClientOptions options) override;

  const std::vector<std::shared_ptr<ScriptedWebSocket>>& connections() const { return connections_; }
  std::shared_ptr<ScriptedWebSocket> last() const { return connections_.empty() ? nullptr : connections_.back(); }

 private:
  std::vector<std::shared_ptr<ScriptedWebSocket>> connections_;
};

}  // namespace platform::fake
