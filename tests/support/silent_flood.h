#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::test {

// A bare TCP connection from `from` (an address of 127.0.0.0/8) to
// 127.0.0.1:`port`; its descriptor, or -1.
inline int connectBare(const std::string& from, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connections that never say a word, `perAddress` from each address, each
// opened again the moment the host closes it, as a stranger's script keeps
// them: the host's pending places stay taken however it closes them.
class SilentFlood {
 public:
  SilentFlood(uint16_t port, const std::vector<std::string>& addresses, size_t perAddress) : port_(port) {
    for (const auto& address : addresses)
      for (size_t i = 0; i < perAddress; ++i) held_.push_back({address, connectBare(address, port)});
    thread_ = std::thread([this] { run(); });
  }
  ~SilentFlood() {
    stop_ = true;
    thread_.join();
    for (const auto& one : held_)
      if (one.fd >= 0) ::close(one.fd);
  }
  SilentFlood(const SilentFlood&) = delete;
  SilentFlood& operator=(const SilentFlood&) = delete;

  size_t size() const { return held_.size(); }
  // How often the host closed one and it was opened again.
  size_t reopened() const { return reopened_; }

 private:
  struct Held {
    std::string address;
    int fd;
  };

  void run() {
    std::vector<pollfd> polled(held_.size());
    while (!stop_) {
      for (size_t i = 0; i < held_.size(); ++i) {
        if (held_[i].fd < 0) reopen(held_[i]);
        polled[i] = {held_[i].fd, POLLIN, 0};
      }
      if (::poll(polled.data(), polled.size(), 10) <= 0) continue;
      for (size_t i = 0; i < held_.size(); ++i) {
        if (polled[i].revents == 0 || held_[i].fd < 0) continue;
        char byte;
        const ssize_t got = ::recv(held_[i].fd, &byte, 1, MSG_DONTWAIT);
        if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
        ::close(held_[i].fd);
        reopen(held_[i]);
      }
    }
  }

  void reopen(Held& one) {
    one.fd = connectBare(one.address, port_);
    ++reopened_;
  }

  uint16_t port_;
  std::vector<Held> held_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> reopened_{0};
  std::thread thread_;
};

// A device's way in: `attempt` (one connection and its hello) every
// `period` seconds, as a device tries again, until one succeeds; the
// seconds it took, or nothing once `limit` seconds passed.
inline std::optional<double> secondsToGetIn(const std::function<bool()>& attempt, double period = 3,
                                            double limit = 10) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  for (int tries = 0;; ++tries) {
    if (attempt()) return elapsed();
    const auto next =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period)) * (tries + 1);
    if (std::chrono::duration<double>(next - start).count() >= limit) return std::nullopt;
    // The device's own pace between attempts, not a wait for another thread.
    std::this_thread::sleep_until(next);
  }
}

}  // namespace tavrin::test
