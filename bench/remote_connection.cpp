// Throughput of the direct send path (video and sound frames): 64 KiB binary
// messages from the server to a device that reads them on loopback.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <thread>

#include "core/asio_queue.h"
#include "core/peer_policy.h"
#include "hostkit/session/remote_server.h"
#include "platform/linux/beast_network.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

void BM_DirectSend64KiB(benchmark::State& state) {
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto queue = tavrin::AsioQueue::make(pool, "tavrin.server");
  qel::RemoteServer::Setup setup;
  setup.options.port = 0;
  auto server = qel::RemoteServer::make(
      {queue, queue, std::make_shared<tavrin::SystemClock>(), std::make_shared<platform::linux::BeastNetwork>(pool)},
      std::move(setup));
  std::promise<std::shared_ptr<qel::Peer>> activePeer;
  server->route(qel::RemoteServer::Route::authenticate,
                [&](const std::shared_ptr<qel::Peer>& peer, const std::vector<uint8_t>&) {
                  server->activate(peer);
                  activePeer.set_value(peer);
                });
  std::promise<std::optional<uint16_t>> portPromise;
  server->setLocalAllowed(true, [&](std::optional<uint16_t> port) { portPromise.set_value(port); });
  const uint16_t port = portPromise.get_future().get().value();

  asio::io_context io;
  beast::websocket::stream<tcp::socket> device(io);
  device.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  device.handshake("127.0.0.1", "/");
  device.read_message_max(1 << 20);
  device.write(asio::buffer(std::string("{}")));
  auto peer = activePeer.get_future().get();

  std::atomic<int64_t> received{0};
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (reading) {
      device.read(buffer, ec);
      if (ec) break;
      received.fetch_add(static_cast<int64_t>(buffer.size()), std::memory_order_relaxed);
      buffer.consume(buffer.size());
    }
  });

  const size_t size = 64 * 1024;
  const std::vector<uint8_t> frame(size, 0x01);
  const int64_t window = 8 * 1024 * 1024;  // what a paced stream keeps in flight at most
  int64_t sent = 0;
  for (auto _ : state) {
    while (sent - received.load(std::memory_order_relaxed) > window) std::this_thread::yield();
    queue->post([peer, data = frame]() mutable { peer->sendBinary(std::move(data)); });
    sent += static_cast<int64_t>(size);
  }
  while (received.load() < sent && !peer->closed()) std::this_thread::yield();
  state.SetBytesProcessed(sent);
  reading = false;
  server->stop();
  beast::error_code ignored;
  device.next_layer().close(ignored);
  reader.join();
  pool->stop();
}
BENCHMARK(BM_DirectSend64KiB)->UseRealTime()->MinTime(2.0);

// The token comparison costs the same wherever two tokens differ.
void BM_ConstantTimeEqual(benchmark::State& state) {
  const std::string token = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
  std::string other = token;
  other[static_cast<size_t>(state.range(0))] = '-';
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::PeerPolicy::constantTimeEqual(token, other));
}
BENCHMARK(BM_ConstantTimeEqual)->Arg(0)->Arg(31);

}  // namespace

BENCHMARK_MAIN();
