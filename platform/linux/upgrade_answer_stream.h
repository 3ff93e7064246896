#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::linux {

// A TCP socket as the next layer of a WebSocket stream that can leave the
// "Server" line out of the answer to an upgrade. The stream always names
// itself there when the answer has no such line, and nothing it offers
// takes the line away; our answer carries only what the handshake needs.
//
// While armed, what the stream writes is held until the head of the
// answer is complete (an empty line), then written without its "Server"
// line.
//
// The owner may also write bytes of its own making (whole WebSocket frames,
// several messages at once) with writeFrames(). Those and the stream's own
// writes take turns: each is written whole before the next starts, so a
// frame the stream writes of its own accord (a pong, a close) never lands
// inside the owner's frames. Everything runs on the socket's strand.
class UpgradeAnswerStream {
 public:
  using executor_type = boost::asio::ip::tcp::socket::executor_type;
  using next_layer_type = boost::asio::ip::tcp::socket;
  using lowest_layer_type = boost::asio::ip::tcp::socket;

  explicit UpgradeAnswerStream(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  // Drops the "Server" line of the next answer written.
  void leaveOutServerLine() { held_ = std::make_unique<std::string>(); }

  // The head `bytes` start with, without its "Server" lines (any letter
  // case); whatever follows the head is kept as it is.
  static std::string withoutServerLine(std::string_view bytes) {
    const size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    while (at <= headEnd) {
      const size_t lineEnd = bytes.find("\r\n", at);
      const std::string_view line = bytes.substr(at, lineEnd + 2 - at);
      if (at == 0 || !isServerLine(line)) out.append(line);
      at = lineEnd + 2;
    }
    out.append(bytes.substr(at));
    return out;
  }

  // Writes `buffers` whole, in turn with the stream's writes; `done` runs on
  // the socket's executor. The buffers stay valid until then.
  void writeFrames(std::vector<boost::asio::const_buffer> buffers,
                   std::function<void(boost::system::error_code)> done) {
    take(Turn{std::move(buffers), [done = std::move(done)](boost::system::error_code ec, size_t) { done(ec); }});
  }

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  next_layer_type& next_layer() noexcept { return socket_; }
  lowest_layer_type& lowest_layer() noexcept { return socket_; }

  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers) {
    return socket_.read_some(buffers);
  }
  template <class MutableBuffers>
  size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
    return socket_.read_some(buffers, ec);
  }
  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return socket_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class ConstBuffers>
  size_t write_some(const ConstBuffers& buffers) {
    return socket_.write_some(buffers);
  }
  template <class ConstBuffers>
  size_t write_some(const ConstBuffers& buffers, boost::system::error_code& ec) {
    return socket_.write_some(buffers, ec);
  }
  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, size_t)>(
        [this](auto handler, const ConstBuffers& buffers) {
          if (held_) return holdAnswer(buffers, std::move(handler));
          // Written whole: the stream may not learn of a partial write,
          // or the owner's frames could go in between its pieces.
          auto held = std::make_shared<decltype(handler)>(std::move(handler));
          take(Turn{{boost::asio::buffer_sequence_begin(buffers), boost::asio::buffer_sequence_end(buffers)},
                    [held](boost::system::error_code ec, size_t size) {
                      auto executor = boost::asio::get_associated_executor(*held);
                      boost::asio::dispatch(executor, [held, ec, size]() mutable { std::move (*held)(ec, size); });
                    }});
        },
        handler, buffers);
  }

 private:
  static bool isServerLine(std::string_view line) {
    constexpr std::string_view name = "server:";
    if (line.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      char c = line[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != name[i]) return false;
    }
    return true;
  }

  template <class ConstBuffers, class Handler>
  void holdAnswer(const ConstBuffers& buffers, Handler handler) {
    const size_t size = boost::asio::buffer_size(buffers);
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::const_buffer piece(*it);
      held_->append(static_cast<const char*>(piece.data()), piece.size());
    }
    auto executor = boost::asio::get_associated_executor(handler, socket_.get_executor());
    if (held_->find("\r\n\r\n") == std::string::npos) {
      // Taken: the rest of the head follows in the next write.
      boost::asio::post(executor, [handler = std::move(handler), size]() mutable { handler({}, size); });
      return;
    }
    auto answer = std::make_shared<std::string>(withoutServerLine(*held_));
    held_.reset();
    boost::asio::async_write(socket_, boost::asio::buffer(*answer),
                             boost::asio::bind_executor(executor, [answer, handler = std::move(handler), size](
                                                                      boost::system::error_code ec, size_t) mutable {
                               handler(ec, ec ? 0 : size);
                             }));
  }

  // One write, the stream's or the owner's.
  struct Turn {
    std::vector<boost::asio::const_buffer> buffers;
    std::function<void(boost::system::error_code, size_t)> done;
  };
  using Turns = std::deque<Turn>;

  void take(Turn turn) {
    if (auto turns = turns_.lock()) return turns->push_back(std::move(turn));
    auto turns = std::make_shared<Turns>();
    turns->push_back(std::move(turn));
    turns_ = turns;
    writeFirst(std::move(turns));
  }

  // The turns waiting are held by the write in flight, not by this stream:
  // a write the pool drops unrun takes them along, and what they hold (the
  // owner itself) goes with them.
  void writeFirst(std::shared_ptr<Turns> turns) {
    if (turns->empty()) return turns_.reset();
    Turn turn = std::move(turns->front());
    turns->pop_front();
    auto buffers = std::move(turn.buffers);
    boost::asio::async_write(socket_, buffers,
                             [this, turns = std::move(turns), done = std::move(turn.done)](boost::system::error_code ec,
                                                                                           size_t size) mutable {
                               writeFirst(std::move(turns));
                               done(ec, size);
                             });
  }

  boost::asio::ip::tcp::socket socket_;
  // The answer so far, while the Server line is still to be left out.
  std::unique_ptr<std::string> held_;
  // While a write is in flight: the turns waiting behind it.
  std::weak_ptr<Turns> turns_;
};

// How the WebSocket stream ends the connection underneath: as for the socket.
inline void teardown(boost::beast::role_type role, UpgradeAnswerStream& stream, boost::system::error_code& ec) {
  boost::beast::websocket::teardown(role, stream.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, UpgradeAnswerStream& stream, TeardownHandler&& handler) {
  boost::beast::websocket::async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace platform::linux
