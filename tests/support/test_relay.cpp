#include "tests/support/test_relay.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <mutex>
#include <thread>

namespace tavrin::test {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

struct TestRelay::State : std::enable_shared_from_this<TestRelay::State> {
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread thread;
  mutable std::mutex mutex;
  Reply reply;
  size_t accepted = 0;
  std::vector<Request> requests;
  uint16_t port = 0;
  // Silent connections are held here until the server stops; the others are
  // only watched, to be closed when it stops.
  std::vector<std::shared_ptr<ssl::stream<tcp::socket>>> held;
  std::vector<std::weak_ptr<ssl::stream<tcp::socket>>> live;

  void accept() {
    acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
      if (ec) return;
      Reply reply;
      {
        std::lock_guard lock(self->mutex);
        ++self->accepted;
        reply = self->reply;
      }
      auto stream = std::make_shared<ssl::stream<tcp::socket>>(std::move(socket), self->tls);
      self->live.push_back(stream);
      if (reply.kind == Reply::Kind::silent) {
        self->held.push_back(stream);
      } else {
        stream->async_handshake(ssl::stream_base::server, [self, stream, reply](error_code ec) {
          if (!ec) self->serve(stream, reply);
        });
      }
      self->accept();
    });
  }

  void serve(std::shared_ptr<ssl::stream<tcp::socket>> stream, Reply reply) {
    auto buffer = std::make_shared<beast::flat_buffer>();
    auto request = std::make_shared<http::request<http::string_body>>();
    http::async_read(
        *stream, *buffer, *request, [self = shared_from_this(), stream, buffer, request, reply](error_code ec, size_t) {
          if (ec) return;
          Request seen{std::string(request->method_string()), std::string(request->target()), {}, request->body()};
          for (const auto& field : *request) {
            std::string name(field.name_string());
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            seen.headers[name] = std::string(field.value());
          }
          {
            std::lock_guard lock(self->mutex);
            self->requests.push_back(std::move(seen));
          }
          auto answer = std::make_shared<std::string>(
              reply.kind == Reply::Kind::raw ? reply.raw
                                             : "HTTP/1.1 " + std::to_string(reply.status) +
                                                   " Answer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          asio::async_write(*stream, asio::buffer(*answer), [stream, answer](error_code, size_t) {
            error_code ignored;
            stream->next_layer().close(ignored);
          });
        });
  }
};

TestRelay::TestRelay(TestAuthority::Issued certificate) : TestRelay(std::move(certificate), Reply()) {}

TestRelay::TestRelay(TestAuthority::Issued certificate, Reply reply) : state_(std::make_shared<State>()) {
  state_->reply = std::move(reply);
  state_->tls.use_certificate_chain(asio::buffer(certificate.certificatePem));
  state_->tls.use_private_key(asio::buffer(certificate.keyPem), ssl::context::pem);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  state_->port = state_->acceptor.local_endpoint().port();
  state_->accept();
  state_->thread = std::thread([state = state_] { state->io.run(); });
}

// Closing every socket ends every operation, so the thread runs out of work
// and no handler is left holding the state.
TestRelay::~TestRelay() {
  asio::post(state_->io, [state = state_] {
    error_code ignored;
    state->acceptor.close(ignored);
    for (auto& weak : state->live) {
      if (auto stream = weak.lock()) stream->next_layer().close(ignored);
    }
    state->held.clear();
  });
  state_->thread.join();
}

uint16_t TestRelay::port() const { return state_->port; }

std::string TestRelay::base() const { return "https://127.0.0.1:" + std::to_string(port()); }

void TestRelay::setReply(Reply reply) {
  std::lock_guard lock(state_->mutex);
  state_->reply = std::move(reply);
}

size_t TestRelay::accepted() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

std::vector<TestRelay::Request> TestRelay::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace tavrin::test
