// The WebSocket client on real loopback sockets against the Beast listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "core/asio_queue.h"
#include "platform/linux/beast_network.h"
#include "tests/support/loopback_device.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace beast_dialer_test {

using tavrin::test::waitUntil;

struct Record {
  std::mutex mutex;
  bool ready = false;
  std::vector<std::string> messages;
  std::vector<uint16_t> closeCodes;
  std::optional<std::string> failure;

  WebSocketEvents events() {
    WebSocketEvents e;
    e.onReady = [this] {
      std::lock_guard lock(mutex);
      ready = true;
    };
    e.onMessage = [this](std::vector<uint8_t> data, WebSocketOpcode) {
      std::lock_guard lock(mutex);
      messages.emplace_back(data.begin(), data.end());
    };
    e.onCloseFrame = [this](uint16_t code) {
      std::lock_guard lock(mutex);
      closeCodes.push_back(code);
    };
    e.onFailed = [this](const std::string& error) {
      std::lock_guard lock(mutex);
      failure = error;
    };
    return e;
  }
  template <typename Fn>
  bool check(Fn fn) {
    return waitUntil([&] {
      std::lock_guard lock(mutex);
      return fn();
    });
  }
};

struct BeastDialerTest : ::testing::Test {
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  std::shared_ptr<tavrin::AsioQueue> queue = tavrin::AsioQueue::make(pool, "test");
  std::shared_ptr<WebSocketListener> listener;
  std::shared_ptr<WebSocketConnection> server;
  Record serverSide;
  Record clientSide;
  std::vector<std::string> headers;

  void SetUp() override {
    WebSocketListenerOptions options;
    options.maxMessageBytes = 1 << 20;
    options.acceptUpgrade = [this](const std::vector<std::string>& names) {
      headers = names;
      return true;
    };
    listener = std::get<std::shared_ptr<WebSocketListener>>(BeastNetwork(pool).listen("127.0.0.1", 0, options));
    listener->start(
        queue,
        [this](std::shared_ptr<WebSocketConnection> c) {
          server = c;
          c->start(queue, serverSide.events());
        },
        [](const std::string&) {});
  }
  void TearDown() override {
    if (listener) listener->cancel();
    pool->stop();
  }
  std::shared_ptr<WebSocketClientConnection> dial(WebSocketClientOptions options = {}) {
    auto client = BeastDialer(pool).connect("127.0.0.1", listener->port(), "/ws", options);
    client->start(queue, clientSide.events());
    return client;
  }
};

TEST_F(BeastDialerTest, TalksBothWaysWithoutAnOriginAndClosesWithTheCodeAsked) {
  for (uint16_t code : {uint16_t{1000}, uint16_t{1001}}) {
    for (Record* record : {&serverSide, &clientSide}) {
      std::lock_guard lock(record->mutex);
      record->ready = false;
      record->messages.clear();
      record->closeCodes.clear();
    }
    auto client = dial();
    ASSERT_TRUE(clientSide.check([&] { return clientSide.ready; }));
    client->send({'h', 'i'}, WebSocketOpcode::text);
    ASSERT_TRUE(serverSide.check([&] { return !serverSide.messages.empty() && serverSide.messages.back() == "hi"; }));
    server->send({'y', 'o'}, WebSocketOpcode::text);
    ASSERT_TRUE(clientSide.check([&] { return !clientSide.messages.empty() && clientSide.messages.back() == "yo"; }));
    client->close(code);
    ASSERT_TRUE(serverSide.check([&] { return !serverSide.closeCodes.empty(); }));
    EXPECT_EQ(serverSide.closeCodes[0], code);
  }
  EXPECT_EQ(std::count(headers.begin(), headers.end(), "Origin"), 0);
}

TEST_F(BeastDialerTest, UndefinedCloseCodesAreAnsweredWithAProtocolError) {
  // (The stream itself refuses the reserved codes below 5000, such as 1016.)
  for (auto [sent, answer] : {std::pair<uint16_t, uint16_t>{4999, 4999}, {5000, 1002}, {65535, 1002}}) {
    {
      std::lock_guard lock(serverSide.mutex);
      serverSide.closeCodes.clear();
    }
    tavrin::test::Device device;
    ASSERT_TRUE(device.connect("127.0.0.1", listener->port()));
    boost::beast::error_code ec;
    device.ws.close(boost::beast::websocket::close_reason(sent), ec);
    EXPECT_EQ(device.ws.reason().code, answer) << sent;
    ASSERT_TRUE(serverSide.check([&] { return !serverSide.closeCodes.empty(); })) << sent;
    std::lock_guard lock(serverSide.mutex);
    EXPECT_EQ(serverSide.closeCodes[0], sent == 4999 ? 4999 : 1002) << sent;
  }
}

TEST_F(BeastDialerTest, AMessageOverTheLimitFailsTheConnection) {
  WebSocketClientOptions options;
  options.maxMessageBytes = 1024;
  auto client = dial(options);
  ASSERT_TRUE(clientSide.check([&] { return clientSide.ready; }));
  server->send(std::vector<uint8_t>(1024, 'a'), WebSocketOpcode::binary);
  server->send(std::vector<uint8_t>(1025, 'b'), WebSocketOpcode::binary);
  ASSERT_TRUE(clientSide.check([&] { return clientSide.failure.has_value(); }));
  EXPECT_EQ(clientSide.messages.size(), 1u);
}

TEST_F(BeastDialerTest, NobodyListeningFailsTheConnection) {
  const uint16_t port = listener->port();
  listener->cancel();
  listener.reset();
  auto client = BeastDialer(pool).connect("127.0.0.1", port, "/ws", {});
  client->start(queue, clientSide.events());
  ASSERT_TRUE(clientSide.check([&] { return clientSide.failure.has_value(); }));
  EXPECT_FALSE(clientSide.ready);
}

}  // namespace beast_dialer_test
}  // namespace platform::linux
