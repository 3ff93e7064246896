#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/web_socket.h"

namespace platform::fake {

// Delivers one event on `queue`; once a final event (close, failure, cancel)
// has been delivered, later ones are dropped. Shared by the in-memory pair and
// the scripted client socket.
void deliverEvent(tavrin::Queue& queue, std::shared_ptr<WebSocketEvents> events, std::shared_ptr<bool> finalDelivered,
                  std::function<void(WebSocketEvents&)> event, bool final);

// One end of an in-memory WebSocket connection. What one end sends arrives
// at the other on that end's queue. Meant for tests that drive everything
// from one thread (usually with manual queues).
class WebSocketConnection final : public platform::WebSocketConnection,
                                  public std::enable_shared_from_this<WebSocketConnection> {
 public:
  struct Message {
    std::vector<uint8_t> data;
    WebSocketOpcode opcode;
    bool operator==(const Message&) const = default;
  };

  // Two connected ends; `a->remoteHost()` is `hostOfB` and the other way round.
  static std::pair<std::shared_ptr<WebSocketConnection>, std::shared_ptr<WebSocketConnection>> makePair(
      std::string hostOfA, std::string hostOfB, WebSocketListenerOptions options = {});

  std::string remoteHost() const override { return remoteHost_; }
  uint16_t remotePort() const override { return 50000; }
  void start(tavrin::QueuePtr queue, WebSocketEvents events) override;
  void send(std::vector<uint8_t> data, WebSocketOpcode opcode, SendDone done = {}) override;
  void cancel() override;
  size_t unsentBytes() const override;
  void markAuthenticated() override { markedAuthenticated_ = true; }
  void markRefused() override { markedRefused_ = true; }

  // Scripting. With held sends, each send stays "in flight" until
  // completeSend() lets the oldest one go (or fails it).
  void holdSends(bool hold) { holdSends_ = hold; }
  size_t heldSends() const { return held_.size(); }
  void completeSend(bool ok = true);
  // This end sends a close frame: the other end sees onCloseFrame(code).
  void sendCloseFrame(uint16_t code);
  // The connection breaks under this end: onFailed(error) here, and at the
  // other end too.
  void breakConnection(const std::string& error = "connection reset");

  // What this end has sent, in order (held sends once they completed).
  const std::vector<Message>& sent() const { return sent_; }
  // What arrived here while nobody listened (before start, or without onMessage).
  const std::vector<Message>& received() const { return received_; }
  bool started() const { return started_; }
  // Over: ended here, or a close frame came from the other end.
  bool ended() const { return ended_ || closeFrameReceived_; }
  bool cancelled() const { return cancelled_; }
  bool markedAuthenticated() const { return markedAuthenticated_; }
  bool markedRefused() const { return markedRefused_; }

 private:
  struct Held {
    Message message;
    SendDone done;
  };
  void arrive(Message message);
  void endWith(std::function<void(WebSocketEvents&)> event);
  void post(std::function<void(WebSocketEvents&)> event, bool final = false);
  void refuse(const std::string& error);

  std::string remoteHost_;
  WebSocketListenerOptions options_;
  std::weak_ptr<WebSocketConnection> partner_;
  tavrin::QueuePtr queue_;
  std::shared_ptr<WebSocketEvents> events_;
  std::shared_ptr<bool> finalDelivered_ = std::make_shared<bool>(false);
  std::deque<Message> inbox_;
  std::deque<Held> held_;
  std::vector<Message> sent_;
  std::vector<Message> received_;
  std::vector<std::string> upgradeHeaders_;
  bool holdSends_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool cancelled_ = false;
  bool closeFrameReceived_ = false;
  bool markedAuthenticated_ = false;
  bool markedRefused_ = false;

  friend class WebSocketNetwork;
};

class WebSocketListener;

// "listen HOST" and "cancel HOST" lines, shared by a network and its listeners.
struct ListenHistory {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
};

// Listeners by host text. A test opens connections to them with connect().
class WebSocketNetwork final : public platform::WebSocketNetwork {
 public:
  ListenResult listen(const std::string& host, uint16_t port, WebSocketListenerOptions options) override;

  // Makes listen() on `host` fail with `error` (nullopt: succeed again).
  void failListen(const std::string& host, std::optional<std::string> error);
  // A connection to the live listener on `host` from `fromHost`, with the
  // upgrade request's header names; the client end, or null when nothing
  // listens there.
  std::shared_ptr<WebSocketConnection> connect(const std::string& host, const std::string& fromHost,
                                               std::vector<std::string> headerNames = {"Host", "Upgrade"});
  // The live (started, not cancelled) listener on `host`.
  std::shared_ptr<WebSocketListener> listener(const std::string& host) const;
  // "listen HOST", "cancel HOST" in the order they happened.
  std::vector<std::string> history() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> failures_;
  std::vector<std::weak_ptr<WebSocketListener>> listeners_;
  std::shared_ptr<ListenHistory> history_ = std::make_shared<ListenHistory>();
  uint16_t nextPort_ = 41000;
};

class WebSocketListener final : public platform::WebSocketListener,
                                public std::enable_shared_from_this<WebSocketListener> {
 public:
  WebSocketListener(std::string host, uint16_t port, WebSocketListenerOptions options,
                    std::shared_ptr<ListenHistory> history)
      : host_(std::move(host)), port_(port), options_(std::move(options)), history_(std::move(history)) {}
  ~WebSocketListener() override { cancel(); }

  uint16_t port() const override { return port_; }
  void start(tavrin::QueuePtr queue, std::function<void(std::shared_ptr<platform::WebSocketConnection>)> onConnection,
             std::function<void(const std::string&)> onFailed) override;
  void cancel() override;

  // The listener stops working with `error`.
  void fail(const std::string& error);
  const std::string& host() const { return host_; }
  bool live() const { return started_ && !cancelled_; }
  const WebSocketListenerOptions& options() const { return options_; }

 private:
  friend class WebSocketNetwork;
  std::string host_;
  uint16_t port_;
  WebSocketListenerOptions options_;
  std::shared_ptr<ListenHistory> history_;
  tavrin::QueuePtr queue_;
  std::function<void(std::shared_ptr<platform::WebSocketConnection>)> onConnection_;
  std::function<void(const std::string&)> onFailed_;
  bool started_ = false;
  bool cancelled_ = false;
};

}  // namespace platform::fake
