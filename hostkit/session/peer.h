#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/queue.h"
#include "core/server_message.h"
#include "platform/web_socket.h"

namespace qel {

// One admitted WebSocket connection, whatever it turns out to be: a
// device's main connection, its shelf connection, or another Veru. Owns the
// connection, offers the direct, queued and final send paths, and ends
// exactly once, calling `onClose` then. Lives on the server queue only.
class Peer : public std::enable_shared_from_this<Peer> {
 public:
  using Bytes = std::vector<uint8_t>;
  using Opcode = platform::WebSocketOpcode;

  // Bytes handed to a connection and not yet taken by the network stack,
  // queued ones included, beyond which the other side counts as gone.
  static constexpr size_t maxUnsentBytes = 32u * 1024 * 1024;

  struct Queued {
    Bytes data;
    Opcode opcode;
    std::optional<uint32_t> transfer;
  };

  Peer(std::shared_ptr<platform::WebSocketConnection> connection, std::string host, double now);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Starts the connection; every received text or binary message goes to
  // `onMessage` on `queue`.
  void start(tavrin::QueuePtr queue, std::function<void(const Bytes&)> onMessage);
  // Cancels the connection and finishes.
  void close();

  // Direct sends: at once, may overtake queued messages.
  void sendText(std::string_view text);
  void sendBinary(Bytes data);
  // `done` (if given) runs on the connection's queue once the network
  // stack has taken the message, or with false when it never will.
  void send(Bytes data, Opcode opcode, platform::WebSocketConnection::SendDone done = {});
  // A message as text; nothing for one that cannot be encoded.
  void send(const tavrin::ServerMessage& message);
  // Queued sends: one in flight at a time, `onSent` after each.
  void enqueueText(std::string_view text);
  void enqueue(Bytes data, Opcode opcode, std::optional<uint32_t> transfer = std::nullopt);
  // Removes waiting messages of one transfer (not the one in flight).
  void dropQueued(uint32_t transfer);
  // Final send: the text directly, then (with `thenClose`) close once the
  // stack has taken it.
  void sendFinal(std::string_view text, bool thenClose = true);

  const std::shared_ptr<platform::WebSocketConnection>& connection() const { return connection_; }
  const std::string& host() const { return host_; }
  const std::deque<Queued>& queued() const { return queued_; }
  bool draining() const { return draining_; }
  bool leftOnPurpose() const { return leftOnPurpose_; }
  // The connection was closed (1007) for a text message that is not
  // well-formed UTF-8.
  bool illFormedText() const { return illFormedText_; }
  bool closed() const { return closed_; }

  // What the connection turned out to be, set by authentication and the
  // shelf service: waiting for its first message, refused (no further
  // attempt counts), a device's main connection, or a shelf connection (a
  // device's or another Veru's).
  enum class State { pending, rejected, device, shelf };
  State state = State::pending;
  bool authed() const { return state == State::device || state == State::shelf; }
  bool isShelf() const { return state == State::shelf; }
  // Authentication succeeded as a device or a shelf connection: sets the
  // state, and the connection stops counting as a stranger's (pending
  // limits, small messages).
  void authenticate(State as);
  // Authentication failed: no further attempt counts, and the connection is
  // the first to give its pending place to a newcomer while its answer waits.
  void refuse();
  std::optional<std::string> passPeer;
  std::optional<std::string> pass;
  double lastHeard;
  std::function<void()> onSent;
  std::function<void()> onClose;

 private:
  void finish();
  void drain();
  // False (and the connection closed as lost) when `extra` more bytes would
  // pass the bound.
  bool roomFor(size_t extra);

  std::shared_ptr<platform::WebSocketConnection> connection_;
  std::string host_;
  std::deque<Queued> queued_;
  size_t queuedBytes_ = 0;
  bool draining_ = false;
  bool leftOnPurpose_ = false;
  bool illFormedText_ = false;
  bool closed_ = false;
};

}  // namespace qel
