#pragma once

#include <memory>

#include "core/asio_queue.h"
#include "platform/web_socket.h"
#include "platform/web_socket_client.h"

namespace platform::linux {

// WebSocket listeners and connections on Boost.Beast over Asio. Sockets run
// on strands of the shared thread pool; events are posted to the queue each
// user hands in.
class BeastNetwork final : public WebSocketNetwork {
 public:
  explicit BeastNetwork(std::shared_ptr<tavrin::ThreadPool> pool) : pool_(std::move(pool)) {}
  ListenResult listen(const std::string& host, uint16_t port, WebSocketListenerOptions options) override;

 private:
  std::shared_ptr<tavrin::ThreadPool> pool_;
};

// Client connections on Boost.Beast, on strands of the shared thread pool.
class BeastDialer final : public WebSocketDialer {
 public:
  explicit BeastDialer(std::shared_ptr<tavrin::ThreadPool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<WebSocketClientConnection> connect(const std::string& host, uint16_t port, const std::string& path,
                                                     WebSocketClientOptions options) override;

 private:
  std::shared_ptr<tavrin::ThreadPool> pool_;
};

}  // namespace platform::linux
