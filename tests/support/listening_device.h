#pragma once

#include <boost/asio/post.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/loopback_device.h"

namespace tavrin::test {

// A device on loopback that keeps reading on a thread of its own while the
// test sends and looks, so a test whose own thread runs an event loop never
// blocks on the socket. What arrives is kept in order.
struct ListeningDevice {
  struct Message {
    bool binary = false;
    std::string data;
  };

  Device device;
  std::thread thread;
  // Which messages are kept (set before connect()); empty: all.
  std::function<bool(const Message&)> keep;

  ~ListeningDevice() { stop(); }

  bool connect(const std::string& to, uint16_t port) {
    if (!device.connect(to, port)) return false;
    read();
    thread = std::thread([this] { device.io.run(); });
    return true;
  }
  // Sends on the device's thread, in call order.
  void sendText(std::string text) { send(false, std::move(text)); }
  void sendBinary(const Device::Bytes& bytes) { send(true, std::string(bytes.begin(), bytes.end())); }

  std::vector<Message> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Hangs up (the host sees a lost device) and ends the thread.
  void stop() {
    if (!thread.joinable()) return;
    boost::asio::post(device.io, [this] {
      boost::beast::error_code ec;
      device.ws.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
      device.ws.next_layer().close(ec);
    });
    thread.join();
  }

 private:
  void read() {
    device.ws.async_read(buffer_, [this](boost::beast::error_code ec, size_t) {
      if (ec) return;
      Message message{device.ws.got_binary(), boost::beast::buffers_to_string(buffer_.data())};
      if (!keep || keep(message)) {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(message));
      }
      buffer_.consume(buffer_.size());
      read();
    });
  }
  void send(bool binary, std::string data) {
    boost::asio::post(device.io, [this, binary, data = std::move(data)]() mutable {
      outbox_.emplace_back(binary, std::move(data));
      if (outbox_.size() == 1) writeNext();
    });
  }
  void writeNext() {
    auto& [binary, data] = outbox_.front();
    device.ws.binary(binary);
    device.ws.async_write(boost::asio::buffer(data), [this](boost::beast::error_code ec, size_t) {
      outbox_.pop_front();
      if (ec) {
        outbox_.clear();
        return;
      }
      if (!outbox_.empty()) writeNext();
    });
  }

  mutable std::mutex mutex_;
  std::vector<Message> received_;
  boost::beast::flat_buffer buffer_;
  // Only on the device's thread.
  std::deque<std::pair<bool, std::string>> outbox_;
};

}  // namespace tavrin::test
