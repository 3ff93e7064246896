// Resident memory of the host's listener while 2,000 connections that never
// authenticate each send most of a 60 KiB message: the limits on pending
// connections raised out of the way, so that only the read buffer of a
// stranger counts. Run once per buffer size: the stranger's limit (16 KiB)
// and the full message limit (64 KiB, what every connection had before).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/asio_queue.h"
#include "hostkit/session/remote_server.h"
#include "platform/linux/beast_network.h"

namespace {

double residentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

int rawConnect(uint16_t port, int index) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  const std::string from = "127.0." + std::to_string(1 + index / 250) + "." + std::to_string(2 + index % 250);
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

void BM_PendingPartialMessages(benchmark::State& state) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  const int connections = 2000;
  const size_t partial = 60 * 1024;
  for (auto _ : state) {
    auto pool = std::make_shared<tavrin::ThreadPool>(2);
    auto queue = tavrin::AsioQueue::make(pool, "tavrin.server");
    auto network = std::make_shared<platform::linux::BeastNetwork>(pool);
    platform::WebSocketListenerOptions options;
    options.maxPending = options.maxPendingPerAddress = 100000;
    options.pendingMessageBytes = static_cast<size_t>(state.range(0));
    options.deadPeerSeconds = 0;
    auto listener = std::get<std::shared_ptr<platform::WebSocketListener>>(network->listen("127.0.0.1", 0, options));
    std::mutex mutex;
    std::vector<std::shared_ptr<platform::WebSocketConnection>> held;
    listener->start(
        queue,
        [&](std::shared_ptr<platform::WebSocketConnection> c) {
          c->start(queue, {});
          std::lock_guard lock(mutex);
          held.push_back(std::move(c));
        },
        [](const std::string&) {});
    const double baseline = residentMB();

    const std::string upgrade =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // A masked binary frame that says 60 KiB and holds all but its last byte.
    std::string frame = {'\x82',
                         static_cast<char>(0x80 | 126),
                         static_cast<char>(partial >> 8),
                         static_cast<char>(partial & 0xff),
                         0,
                         0,
                         0,
                         0};
    frame += std::string(partial - 1, 'x');
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) {
      const int fd = rawConnect(listener->port(), i);
      if (fd < 0) continue;
      sendAll(fd, upgrade);
      fds.push_back(fd);
    }
    // The upgrade answers are read (and dropped) by nobody: small.
    for (int fd : fds) sendAll(fd, frame);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double loaded = residentMB();
    state.counters["connections"] = static_cast<double>(fds.size());
    state.counters["baseline_MB"] = baseline;
    state.counters["growth_MB"] = loaded - baseline;
    {
      std::lock_guard lock(mutex);
      for (auto& c : held) c->cancel();
      held.clear();
    }
    for (int fd : fds) ::close(fd);
    listener->cancel();
    pool->stop();
  }
}
BENCHMARK(BM_PendingPartialMessages)->Arg(16384)->Arg(65536)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
