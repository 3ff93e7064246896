// The server on real sockets: Beast listeners on loopback addresses and a
// real Beast client in the test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>

#include "core/asio_queue.h"
#include "core/log.h"
#include "hostkit/session/remote_server.h"
#include "platform/linux/beast_network.h"
#include "tests/support/loopback_device.h"
#include "tests/support/silent_flood.h"
#include "tests/support/wait.h"

namespace qel {
namespace remote_server_network_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Bytes = std::vector<uint8_t>;
using tavrin::test::Device;
using tavrin::test::waitUntil;

// The head of the server's answer to a hand-written upgrade request.
std::string upgradeHead(uint16_t port, const std::string& extraHeader) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  const std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
      extraHeader + "\r\n";
  asio::write(socket, asio::buffer(request));
  asio::streambuf answer;
  beast::error_code ec;
  asio::read_until(socket, answer, "\r\n\r\n", ec);
  std::string head(asio::buffers_begin(answer.data()), asio::buffers_end(answer.data()));
  return head.substr(0, head.find("\r\n\r\n") + 2);
}

// Its status line.
std::string upgradeAnswer(uint16_t port, const std::string& extraHeader) {
  const std::string head = upgradeHead(port, extraHeader);
  return head.substr(0, head.find("\r\n"));
}

size_t peakMemoryBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

struct NetworkServer : ::testing::Test {
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(3);
  std::shared_ptr<tavrin::AsioQueue> queue = tavrin::AsioQueue::make(pool, "tavrin.server");
  std::shared_ptr<RemoteServer> server;
  tavrin::LogCapture log;
  std::mutex mutex;
  std::optional<std::string> address;
  std::vector<size_t> authSizes;
  std::vector<std::pair<std::string, bool>> departures;
  // Connections that send "{}" first become the active device.
  bool activateOnHello = true;

  void make(RemoteServer::Options options = {}) {
    options.port = 0;
    RemoteServer::Setup setup;
    setup.options = options;
    setup.tailscaleAddress = [this] {
      std::lock_guard lock(mutex);
      return address;
    };
    server = RemoteServer::make({queue, tavrin::AsioQueue::make(pool, "main"), std::make_shared<tavrin::SystemClock>(),
                                 std::make_shared<platform::linux::BeastNetwork>(pool)},
                                std::move(setup));
    server->route(RemoteServer::Route::authenticate, [this](const std::shared_ptr<Peer>& peer, const Bytes& data) {
      {
        std::lock_guard lock(mutex);
        authSizes.push_back(data.size());
      }
      if (activateOnHello && data == Bytes{'{', '}'}) server->activate(peer);
    });
    server->onPeerClosed([this](const std::shared_ptr<Peer>& peer) {
      std::lock_guard lock(mutex);
      departures.emplace_back(peer->host(), peer->leftOnPurpose());
    });
  }
  void TearDown() override {
    if (server) server->stop();
    pool->stop();
  }
  // A started server with local connections allowed; its loopback port.
  uint16_t startLocal(RemoteServer::Options options = {}) {
    make(options);
    server->start();
    return allowLocal();
  }
  uint16_t allowLocal() {
    std::promise<std::optional<uint16_t>> port;
    server->setLocalAllowed(true, [&](std::optional<uint16_t> p) { port.set_value(p); });
    auto result = port.get_future().get();
    EXPECT_TRUE(result);
    return result.value_or(0);
  }
  template <typename Fn>
  auto onServer(Fn fn) {
    std::promise<decltype(fn())> result;
    queue->post([&] { result.set_value(fn()); });
    return result.get_future().get();
  }
  std::shared_ptr<Peer> activeDevice(Device& device, uint16_t port, int receiveBuffer = 0) {
    EXPECT_TRUE(device.connect("127.0.0.1", port, "", receiveBuffer));
    device.sendText("{}");
    EXPECT_TRUE(waitUntil([&] { return onServer([&] { return server->active() != nullptr; }); }));
    return onServer([&] { return server->active(); });
  }
  size_t authCount() {
    std::lock_guard lock(mutex);
    return authSizes.size();
  }
};

TEST_F(NetworkServer, LoopbackIsAdmittedOnlyWhileAllowedAndOnlyFrom127001) {
  const uint16_t port = startLocal();
  Device device;
  ASSERT_TRUE(device.connect("127.0.0.1", port));
  device.sendText("{\"hello\":{}}");
  EXPECT_TRUE(waitUntil([&] { return authCount() == 1; }));

  Device stranger;
  EXPECT_FALSE(stranger.connect("127.0.0.1", port, "127.0.0.2"));
  EXPECT_TRUE(log.waitFor("rejected peer 127.0.0.2", 10));
  EXPECT_EQ(authCount(), 1u);
}

TEST_F(NetworkServer, UpgradeWithAnOriginHeaderIsRefused) {
  const uint16_t port = startLocal();
  EXPECT_EQ(upgradeAnswer(port, ""), "HTTP/1.1 101 Switching Protocols");
  for (const char* name : {"Origin", "origin", "ORIGIN"})
    EXPECT_EQ(upgradeAnswer(port, std::string(name) + ": http://127.0.0.1\r\n"), "HTTP/1.1 403 Forbidden") << name;
  EXPECT_EQ(authCount(), 0u);
}

TEST_F(NetworkServer, TheUpgradeAnswerCarriesOnlyTheHandshakeHeaders) {
  const uint16_t port = startLocal();
  const std::string head = upgradeHead(port, "");
  std::vector<std::string> lines;
  for (size_t at = 0; at < head.size();) {
    const size_t end = head.find("\r\n", at);
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"HTTP/1.1 101 Switching Protocols", "Upgrade: websocket", "Connection: upgrade",
                                      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="}))
      << head;
  // A device still connects through it.
  Device device;
  EXPECT_TRUE(activeDevice(device, port));
}

TEST_F(NetworkServer, MessagesOverTheLimitNeverArrive) {
  const uint16_t port = startLocal();
  std::vector<size_t> deviceSizes;
  onServer([&] {
    server->route(RemoteServer::Route::deviceMessage, [&](const std::shared_ptr<Peer>&, const Bytes& data) {
      std::lock_guard lock(mutex);
      deviceSizes.push_back(data.size());
    });
    return true;
  });
  const size_t pendingLimit = platform::WebSocketListenerOptions{}.pendingMessageBytes;
  // A stranger's message stays small; one byte more fails the connection
  // (close code 1009) and nothing is handed on.
  for (size_t size : {pendingLimit, pendingLimit + 1}) {
    Device stranger;
    ASSERT_TRUE(stranger.connect("127.0.0.1", port));
    stranger.sendBinary(Bytes(size, '['));
    if (size > pendingLimit) {
      auto answer = stranger.read();
      ASSERT_TRUE(std::holds_alternative<beast::error_code>(answer));
      EXPECT_EQ(stranger.ws.reason().code, websocket::close_code::too_big);
    }
    ASSERT_TRUE(waitUntil([&] { return authCount() == 1; }));
  }
  // Once authenticated, up to the full limit.
  Device device;
  activeDevice(device, port);
  device.sendBinary(Bytes(RemoteServer::maxMessageBytes, '{'));
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return deviceSizes.size() == 1;
  }));
  device.sendBinary(Bytes(RemoteServer::maxMessageBytes + 1, '{'));
  auto answer = device.read();
  ASSERT_TRUE(std::holds_alternative<beast::error_code>(answer));
  EXPECT_EQ(device.ws.reason().code, websocket::close_code::too_big);
  EXPECT_TRUE(waitUntil([&] { return onServer([&] { return server->active()->closed(); }); }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(authSizes, (std::vector<size_t>{pendingLimit, 2}));
  EXPECT_EQ(deviceSizes, std::vector<size_t>{RemoteServer::maxMessageBytes});
}

TEST_F(NetworkServer, SilentConnectionIsClosedAtTheHelloTimeout) {
  RemoteServer::Options options;
  options.helloTimeout = 0.2;
  const uint16_t port = startLocal(options);
  Device silent;
  ASSERT_TRUE(silent.connect("127.0.0.1", port));
  auto answer = silent.read();  // returns when the server ends the connection
  EXPECT_TRUE(std::holds_alternative<beast::error_code>(answer));
  EXPECT_TRUE(log.contains("no hello from 127.0.0.1"));
}

TEST_F(NetworkServer, ADeviceGetsInWhileSilentConnectionsFromItsAddressHoldItsPlacesAndReopen) {
  const uint16_t port = startLocal();
  auto pending = [&] { return onServer([&] { return server->pendingCount(); }); };
  tavrin::test::SilentFlood flood(port, {"127.0.0.1"}, 8);
  ASSERT_TRUE(waitUntil([&] { return pending() == flood.size(); }));
  const auto seconds = tavrin::test::secondsToGetIn([&] {
    Device device;
    if (!device.connect("127.0.0.1", port)) return false;
    beast::error_code ec;
    device.ws.text(true);
    device.ws.write(asio::buffer(std::string("{}")), ec);
    return !ec && waitUntil([&] { return onServer([&] { return server->active() != nullptr; }); }, 2);
  });
  EXPECT_TRUE(seconds);
  std::cout << "[ flood    ] 8 from the device's own address, whole server: the device got in after "
            << (seconds ? std::to_string(*seconds * 1000) + " ms" : std::string("more than 10 s")) << std::endl;
  // A connection that made room left the server with its connection, long
  // before the hello time-out; the flood holds its places again.
  EXPECT_TRUE(waitUntil([&] { return pending() == flood.size(); }, 5));
}

TEST_F(NetworkServer, ListenerFollowsTheTailscaleAddress) {
  RemoteServer::Options options;
  options.addressRefresh = 0.05;
  make(options);
  address = "127.0.0.2";
  server->start();
  ASSERT_TRUE(waitUntil([&] { return server->listeningPort("127.0.0.2").has_value(); }));
  const uint16_t oldPort = *server->listeningPort("127.0.0.2");
  {
    std::lock_guard lock(mutex);
    address = "127.0.0.3";
  }
  ASSERT_TRUE(log.waitFor("Tailscale address: 127.0.0.3", 10));
  ASSERT_TRUE(waitUntil([&] { return server->listeningPort("127.0.0.3").has_value(); }));
  EXPECT_FALSE(server->listeningPort("127.0.0.2"));
  Device toOld, toNew;
  EXPECT_FALSE(toOld.connect("127.0.0.2", oldPort));
  // The new listener answers (and, with local connections off, refuses this machine).
  toNew.connect("127.0.0.3", *server->listeningPort("127.0.0.3"));
  EXPECT_TRUE(log.waitFor("rejected peer 127.0.0.1", 10));
  {
    std::lock_guard lock(mutex);
    address.reset();
  }
  EXPECT_TRUE(log.waitFor("Tailscale address not found", 10));
  EXPECT_EQ(log.count("Tailscale address: "), 2u);
}

TEST_F(NetworkServer, CloseCode1000IsLeavingOnPurpose) {
  const uint16_t port = startLocal();
  for (auto code : {websocket::close_code::normal, websocket::close_code::going_away}) {
    Device device;
    activeDevice(device, port);
    device.ws.close(code);
    ASSERT_TRUE(waitUntil([&] {
      std::lock_guard lock(mutex);
      return !departures.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(departures.front(), std::make_pair(std::string("127.0.0.1"), code == websocket::close_code::normal));
    departures.clear();
  }
}

TEST_F(NetworkServer, IllFormedTextIsClosedWith1007AsAFailedAttemptOrALostDevice) {
  const uint16_t port = startLocal();
  const std::string illFormed = "{\"hello\":\"\xc3\x28\"}";
  // A stranger: nothing reaches authentication, and the log counts a failed attempt.
  Device stranger;
  ASSERT_TRUE(stranger.connect("127.0.0.1", port));
  stranger.sendText(illFormed);
  ASSERT_TRUE(std::holds_alternative<beast::error_code>(stranger.read()));
  EXPECT_EQ(stranger.ws.reason().code, websocket::close_code::bad_payload);
  EXPECT_TRUE(log.waitFor("auth failed from 127.0.0.1", 10));
  EXPECT_EQ(authCount(), 0u);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return departures.size() == 1;
  }));
  {
    std::lock_guard lock(mutex);
    departures.clear();
  }

  // The active device: it did not leave on purpose, so it departs as lost.
  Device device;
  activeDevice(device, port);
  device.sendText(illFormed);
  ASSERT_TRUE(std::holds_alternative<beast::error_code>(device.read()));
  EXPECT_EQ(device.ws.reason().code, websocket::close_code::bad_payload);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return !departures.empty();
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(departures, (std::vector<std::pair<std::string, bool>>{{"127.0.0.1", false}}));
  EXPECT_EQ(log.count("auth failed from 127.0.0.1"), 1u);
}

TEST_F(NetworkServer, QueuedSendsWaitForEachOtherBehindASlowReader) {
  const uint16_t port = startLocal();
  Device device;
  auto peer = activeDevice(device, port, 64 * 1024);
  std::atomic<int> sent{0};
  const size_t size = 6 * 1024 * 1024;  // far more than the socket buffers hold
  onServer([&] {
    peer->onSent = [&] { ++sent; };
    for (uint8_t tag : {'a', 'b', 'c'}) peer->enqueue(Bytes(size, tag), platform::WebSocketOpcode::binary);
    return 0;
  });
  // Nothing read yet: the first is in flight, the others wait behind it.
  EXPECT_EQ(onServer([&] { return std::make_pair(peer->draining(), peer->queued().size()); }),
            std::make_pair(true, size_t{2}));
  EXPECT_EQ(sent.load(), 0);
  for (char tag : {'a', 'b', 'c'}) {
    auto message = device.read();
    ASSERT_TRUE(std::holds_alternative<std::string>(message));
    const auto& text = std::get<std::string>(message);
    EXPECT_EQ(text.size(), size);
    EXPECT_EQ(text.front(), tag);
  }
  EXPECT_TRUE(waitUntil([&] { return sent.load() == 3; }));
}

TEST_F(NetworkServer, DeviceThatNeverReadsIsClosedAndMemoryStaysFlat) {
  const uint16_t port = startLocal();
  Device device;
  auto peer = activeDevice(device, port, 64 * 1024);
  const size_t before = peakMemoryBytes();
  // Push four times the bound at a device that reads nothing.
  const Bytes frame(1024 * 1024, 0x01);
  for (int batch = 0; batch < 16; ++batch) {
    bool closed = onServer([&] {
      for (int i = 0; i < 8; ++i) peer->sendBinary(frame);
      return peer->closed();
    });
    if (closed) break;
  }
  EXPECT_TRUE(log.waitFor("closing 127.0.0.1: more than 32 MiB not taken by the network", 10));
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return !departures.empty();
  }));
  std::lock_guard lock(mutex);
  EXPECT_FALSE(departures.front().second);  // lost, not left
  EXPECT_LT(peakMemoryBytes() - before, size_t{72} * 1024 * 1024);
}

}  // namespace remote_server_network_test
}  // namespace qel
