#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/silent_flood.h"

namespace tavrin::test {

// A WebSocket client from `from` to 127.0.0.1:`port` whose every read and
// write gives up after `seconds`: one side of a front-door test that never
// hangs on a host that keeps it waiting.
struct TimedClient {
  using tcp = boost::asio::ip::tcp;
  boost::asio::io_context io;
  boost::beast::websocket::stream<tcp::socket> ws{io};
  // The step that failed last, and why.
  std::string failure;

  bool open(const std::string& from, uint16_t port, double seconds) {
    boost::beast::error_code ec;
    auto& socket = ws.next_layer();
    socket.open(tcp::v4(), ec);
    if (ec) return false;
    timeval limit{static_cast<time_t>(seconds), static_cast<suseconds_t>((seconds - double(time_t(seconds))) * 1e6)};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    socket.bind(tcp::endpoint(boost::asio::ip::make_address(from), 0), ec);
    if (!ec) socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec) failure = "connect: " + ec.message();
    if (!ec) ws.handshake("127.0.0.1", "/", ec);
    if (ec && failure.empty()) failure = "upgrade: " + ec.message();
    return !ec;
  }
  bool say(const std::string& text) {
    boost::beast::error_code ec;
    ws.text(true);
    ws.write(boost::asio::buffer(text), ec);
    return !ec;
  }
  // The next message, or nothing once the connection ended or the time ran out.
  std::optional<std::string> read() {
    boost::beast::error_code ec;
    boost::beast::flat_buffer buffer;
    ws.read(buffer, ec);
    if (ec) {
      failure = "read: " + ec.message();
      return std::nullopt;
    }
    return boost::beast::buffers_to_string(buffer.data());
  }
  // Sends `text` and gives the first message answered, or nothing.
  std::optional<std::string> ask(const std::string& text) { return say(text) ? read() : std::nullopt; }
};

// Strangers at the front door, `perAddress` from each of `addresses`, kept
// up by a thread of their own until the object goes:
// - trickle: each connection sends one byte and is closed and opened again
//   every `period` seconds (inside the pending grace), at once when the
//   host closes it;
// - guess: each of `perAddress` workers per address opens a WebSocket, sends
//   `guess` (a hello with a wrong token), waits for the answer or the close,
//   and starts over.
class FrontDoorFlood {
 public:
  enum class Kind { trickle, guess };
  struct Setup {
    Kind kind = Kind::trickle;
    uint16_t port = 0;
    std::vector<std::string> addresses;
    size_t perAddress = 8;
    double period = 4.5;
    std::string guess;
  };

  explicit FrontDoorFlood(Setup setup) : setup_(std::move(setup)) {
    if (setup_.kind == Kind::trickle) {
      threads_.emplace_back([this] { trickle(); });
      return;
    }
    for (const auto& address : setup_.addresses)
      for (size_t i = 0; i < setup_.perAddress; ++i) threads_.emplace_back([this, address] { guess(address); });
  }
  ~FrontDoorFlood() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  FrontDoorFlood(const FrontDoorFlood&) = delete;
  FrontDoorFlood& operator=(const FrontDoorFlood&) = delete;

  // Connections opened so far (trickle) or guesses sent (guess).
  size_t attempts() const { return attempts_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    std::string address;
    int fd = -1;
    Clock::time_point since;
  };

  void open(Held& held) {
    if (held.fd >= 0) ::close(held.fd);
    held.fd = connectBare(held.address, setup_.port);
    held.since = Clock::now();
    if (held.fd >= 0) ::send(held.fd, "G", 1, MSG_NOSIGNAL);
    ++attempts_;
  }

  void trickle() {
    std::vector<Held> held;
    for (const auto& address : setup_.addresses)
      for (size_t i = 0; i < setup_.perAddress; ++i) held.push_back({address, -1, {}});
    for (auto& one : held) open(one);
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(setup_.period));
    std::vector<pollfd> polled(held.size());
    while (!stop_) {
      for (size_t i = 0; i < held.size(); ++i) {
        if (held[i].fd < 0 || Clock::now() - held[i].since >= period) open(held[i]);
        polled[i] = {held[i].fd, POLLIN, 0};
      }
      if (::poll(polled.data(), polled.size(), 10) <= 0) continue;
      for (size_t i = 0; i < held.size(); ++i) {
        if (polled[i].revents == 0 || held[i].fd < 0) continue;
        char byte;
        const ssize_t got = ::recv(held[i].fd, &byte, 1, MSG_DONTWAIT);
        if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
        open(held[i]);
      }
    }
    for (auto& one : held)
      if (one.fd >= 0) ::close(one.fd);
  }

  void guess(const std::string& address) {
    while (!stop_) {
      TimedClient client;
      if (client.open(address, setup_.port, 3)) {
        ++attempts_;
        client.ask(setup_.guess);
      }
    }
  }

  Setup setup_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> attempts_{0};
  std::vector<std::thread> threads_;
};

// How many of `tries` attempts got in, one after another at a device's pace.
inline int attemptsThatGotIn(const std::function<bool()>& attempt, int tries = 10, double spacing = 0.2) {
  int in = 0;
  for (int i = 0; i < tries; ++i) {
    if (attempt()) ++in;
    // The device's own pace between attempts, not a wait for another thread.
    std::this_thread::sleep_for(std::chrono::duration<double>(spacing));
  }
  return in;
}

}  // namespace tavrin::test
