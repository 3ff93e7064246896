#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/queue.h"

namespace platform {

enum class WebSocketOpcode : uint8_t { text, binary };

// What one connection reports. Every event runs on the queue handed to
// start(), never two at once, and no event runs after onCancelled, onFailed
// or onIllFormedText. Messages arrive in order, handed over in batches: while
// one batch is handled on the queue the connection reads ahead at most
// `readAheadMessages` messages or about `readAheadBytes` (and a connection not
// yet authenticated none), so a slow consumer slows the sender instead of
// piling messages up in memory, and a fast one is not held to one thread hop
// per message. Once the connection is cancelled, the rest of a batch is
// dropped.
inline constexpr size_t readAheadMessages = 256;
inline constexpr size_t readAheadBytes = 64 * 1024;

struct WebSocketEvents {
  // The WebSocket handshake has completed; messages follow.
  std::function<void()> onReady;
  std::function<void(std::vector<uint8_t> data, WebSocketOpcode opcode)> onMessage;
  // Optional, and the one exception to the queue: sees each message on the
  // connection's own thread as it arrives, before the hop to the queue, for
  // work that must not wait behind the queue (sound). The message still goes
  // to onMessage. Not called once the connection was cancelled.
  std::function<void(const std::vector<uint8_t>& data, WebSocketOpcode opcode)> onArrival;
  // The other side sent a close frame with this code (1005 when it carried
  // none). The connection is over; the owner cancels it.
  std::function<void(uint16_t code)> onCloseFrame;
  // The connection broke (or its handshake was refused or timed out).
  std::function<void(const std::string& error)> onFailed;
  // The other side sent a text message that is not well-formed UTF-8; the
  // connection was closed with 1007 and is over. Without a handler,
  // onFailed reports it.
  std::function<void()> onIllFormedText;
  // cancel() has taken effect.
  std::function<void()> onCancelled;
};

// One WebSocket connection, server or client side. Dropping the last
// reference cancels it.
class WebSocketConnection {
 public:
  using SendDone = std::function<void(bool ok)>;
  virtual ~WebSocketConnection() = default;

  // The remote host in its usual text form (an IPv6 address may carry a
  // "%zone" or be an IPv4-mapped "::ffff:" form); empty when the remote end
  // is not an address.
  virtual std::string remoteHost() const = 0;
  virtual uint16_t remotePort() const = 0;

  // Runs the handshake (server side: reads the upgrade request) and then
  // the receive loop. Call once.
  virtual void start(tavrin::QueuePtr queue, WebSocketEvents events) = 0;
  // Sends one complete message. Messages go out in the order of the calls,
  // one write at a time; `done` (if given) runs on the event queue once the
  // network stack has taken the message, or with false when it could not.
  // Any thread.
  virtual void send(std::vector<uint8_t> data, WebSocketOpcode opcode, SendDone done = {}) = 0;
  // Ends the connection (with a normal close frame where the handshake has
  // completed); messages not yet written are dropped. Any thread, any
  // number of times.
  virtual void cancel() = 0;
  // Bytes handed to send() that the network stack has not yet taken. Any thread.
  virtual size_t unsentBytes() const = 0;
  // The owner has authenticated the other end: the connection no longer
  // counts against the listener's pending limits, and its messages may grow
  // to the listener's full size. Any thread; the next message read already
  // has the larger limit when it is called from the message handler. Client
  // ends have no listener and ignore it.
  virtual void markAuthenticated() {}
  // The owner has refused the other end (a wrong token whose answer is still
  // to come): the connection keeps its pending place only until a newcomer
  // needs it. Any thread; client ends ignore it.
  virtual void markRefused() {}
};

struct WebSocketListenerOptions {
  // Larger incoming messages fail the connection unread.
  size_t maxMessageBytes = 65536;
  // Sees the header names of each upgrade request; false refuses the upgrade.
  std::function<bool(const std::vector<std::string>& headerNames)> acceptUpgrade;
  // A remote end that stops acknowledging for this long is dropped (TCP
  // user time-out and keepalive); 0 leaves the system's defaults.
  double deadPeerSeconds = 30;
  // Connections not yet marked authenticated, in all and from one address.
  // At a limit a pending connection (of that address; for the total, of the
  // address holding most) is closed to make room for the new one: first one
  // marked refused, then one without a whole message (past
  // `pendingGraceSeconds` before within it; silent before part of an upgrade
  // request before a whole one or upgraded; the oldest first). Only one whose first message
  // is being judged stays; when none may go, the new one is closed as soon
  // as it is accepted, before any byte is read. Both are logged at most once
  // a second, as counts by address, a refusal with who holds the places.
  size_t maxPending = 64;
  size_t maxPendingPerAddress = 8;
  double pendingGraceSeconds = 5;
  // A connection younger than this that has sent nothing yet is not taken
  // for a silent one: a device whose upgrade request is still on its way
  // is not the first a flood's newcomer pushes out.
  double pendingFreshSeconds = 0.5;
  // The largest upgrade request and message of a connection not yet marked
  // authenticated (at most maxMessageBytes): a stranger cannot make the host
  // hold a full-size buffer.
  size_t pendingMessageBytes = 16384;
};

// Accepts WebSocket connections on one local address and port. Dropping the
// last reference cancels it.
class WebSocketListener {
 public:
  virtual ~WebSocketListener() = default;
  // The bound port (the one the system chose when 0 was asked for).
  virtual uint16_t port() const = 0;
  // Starts accepting. `onConnection` gets each new TCP connection before any
  // of its bytes is read, so that it can be judged by its address first and
  // started or cancelled. `onFailed` reports a listener that stopped working.
  // Both run on `queue`.
  virtual void start(tavrin::QueuePtr queue, std::function<void(std::shared_ptr<WebSocketConnection>)> onConnection,
                     std::function<void(const std::string& error)> onFailed) = 0;
  virtual void cancel() = 0;
};

class WebSocketNetwork {
 public:
  using ListenResult = std::variant<std::shared_ptr<WebSocketListener>, std::string>;
  virtual ~WebSocketNetwork() = default;
  // Binds exactly (host, port), with address reuse but never port sharing,
  // and listens; the error text when that fails.
  virtual ListenResult listen(const std::string& host, uint16_t port, WebSocketListenerOptions options) = 0;
};

}  // namespace platform
