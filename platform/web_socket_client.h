#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/web_socket.h"

namespace platform {

// Close codes a client ends its connection with.
struct WebSocketCloseCode {
  static constexpr uint16_t normal = 1000;     // the user left
  static constexpr uint16_t goingAway = 1001;  // the client gave up on this connection
};

struct WebSocketClientOptions {
  // Larger incoming messages fail the connection unread.
  size_t maxMessageBytes = 33554432;
  // The TCP connect and the handshake together; a host that does not answer
  // within this time fails the connection.
  double openSeconds = 10;
  // A remote end that stops acknowledging for this long is dropped (TCP user
  // time-out and keepalive); 0 leaves the system's defaults.
  double deadPeerSeconds = 30;
};

// The client end of a WebSocket connection. Events and sends behave as on any
// connection; onReady reports the completed handshake.
class WebSocketClientConnection : public WebSocketConnection {
 public:
  // Ends the connection with a close frame of this code (once the handshake
  // is done) and no reason; messages not yet written are dropped. cancel()
  // is close(WebSocketCloseCode::normal). Any thread.
  virtual void close(uint16_t code) = 0;
};

// Opens client connections: "ws://" host ":" port path, no Origin header.
class WebSocketDialer {
 public:
  virtual ~WebSocketDialer() = default;
  // A connection that dials when started. `host` is a host name or an
  // address (an IPv6 one without brackets).
  virtual std::shared_ptr<WebSocketClientConnection> connect(const std::string& host, uint16_t port,
                                                             const std::string& path,
                                                             WebSocketClientOptions options) = 0;
};

}  // namespace platform
