#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tavrin::test {

// A device on loopback: a plain Beast client, optionally from another
// loopback source address and with a small receive buffer.
struct Device {
  using tcp = boost::asio::ip::tcp;
  using Bytes = std::vector<uint8_t>;
  boost::asio::io_context io;
  boost::beast::websocket::stream<tcp::socket> ws{io};

  bool connect(const std::string& to, uint16_t port, const std::string& from = "", int receiveBuffer = 0) {
    boost::beast::error_code ec;
    auto& socket = ws.next_layer();
    socket.open(tcp::v4(), ec);
    if (receiveBuffer) socket.set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer), ec);
    if (!from.empty()) socket.bind(tcp::endpoint(boost::asio::ip::make_address(from), 0), ec);
    socket.connect(tcp::endpoint(boost::asio::ip::make_address(to), port), ec);
    if (ec) return false;
    ws.handshake(to, "/", ec);
    return !ec;
  }
  void sendText(const std::string& text) { ws.text(true), ws.write(boost::asio::buffer(text)); }
  void sendBinary(const Bytes& data) { ws.binary(true), ws.write(boost::asio::buffer(data)); }
  // Many text messages in one write to the socket, as a fast sender's burst
  // arrives; false when the connection broke meanwhile.
  bool sendTextsAtOnce(const std::vector<std::string>& texts) {
    std::string burst;
    for (const auto& text : texts) {
      burst += '\x81';
      // Client frames are masked; a key of zeros leaves the payload as it is.
      if (text.size() < 126) {
        burst += static_cast<char>(0x80 | text.size());
      } else {
        burst += static_cast<char>(0x80 | 126);
        burst += static_cast<char>(text.size() >> 8);
        burst += static_cast<char>(text.size() & 0xff);
      }
      burst.append(4, '\0');
      burst += text;
    }
    boost::beast::error_code ec;
    boost::asio::write(ws.next_layer(), boost::asio::buffer(burst), ec);
    return !ec;
  }
  // The next message, or the error that ended the connection.
  std::variant<std::string, boost::beast::error_code> read() {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    ws.read(buffer, ec);
    if (ec) return ec;
    return boost::beast::buffers_to_string(buffer.data());
  }
};

}  // namespace tavrin::test
