#include "platform/linux/beast_http_client.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>

#include "core/text.h"
#include "core/url.h"
#include "platform/linux/program_start.h"

namespace platform::linux {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The TLS settings every request shares; nothing when they could not be made
// (then no request connects).
struct BeastHttpClient::Context {
  std::optional<ssl::context> tls;
  std::string problem;
};

namespace {

struct Target {
  std::string host;        // without an IP literal's brackets
  std::string hostHeader;  // as written in the URL, with a port other than 443
  std::string port;
  std::string pathAndQuery;
  bool isAddress = false;
};

std::optional<Target> targetOf(const std::string& text) {
  const auto url = tavrin::URL::parse(text);
  if (!url || !url->host || url->host->empty() || url->userInfo) return std::nullopt;
  std::string scheme = url->scheme;
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "https") return std::nullopt;
  Target target;
  target.host = *url->host;
  if (target.host.front() == '[') {
    if (target.host.size() < 3 || target.host.back() != ']') return std::nullopt;
    target.host = target.host.substr(1, target.host.size() - 2);
  }
  uint16_t port = 443;
  if (url->port) {
    const auto given = url->port16();
    if (!given || *given == 0) return std::nullopt;
    port = *given;
  }
  target.port = std::to_string(port);
  target.hostHeader = *url->host + (port == 443 ? "" : ":" + target.port);
  target.pathAndQuery = url->path.empty() ? "/" : url->path;
  if (url->query) target.pathAndQuery += "?" + *url->query;
  error_code ec;
  asio::ip::make_address(target.host, ec);
  target.isAddress = !ec;
  return target;
}

// A header a request may carry: a token as its name, and no line break or
// NUL in its value.
bool isSafeHeader(const HttpHeader& header) {
  static constexpr std::string_view tokenSymbols = "!#$%&'*+-.^_`|~";
  if (header.name.empty()) return false;
  for (char c : header.name) {
    if (!tavrin::text::isASCIIAlnum(c) && tokenSymbols.find(c) == std::string_view::npos) return false;
  }
  return header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(asio::io_context& io, std::shared_ptr<BeastHttpClient::Context> context, const HttpClientOptions& options,
           HttpClient::Done done)
      : context_(std::move(context)),
        strand_(asio::make_strand(io)),
        resolver_(strand_),
        stream_(strand_, *context_->tls),
        timer_(strand_),
        buffer_(options.maxHeaderBytes + 1024),
        limitSeconds_(options.limitSeconds),
        done_(std::move(done)) {
    parser_.header_limit(static_cast<uint32_t>(options.maxHeaderBytes));
  }

  void start(Target target, http::request<http::string_body> request) {
    target_ = std::move(target);
    request_ = std::move(request);
    asio::post(strand_, [self = shared_from_this()] { self->begin(); });
  }

 private:
  void begin() {
    timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, limitSeconds_))));
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->finish({0, "timed out"});
    });
    if (!verifyPeer()) return finish({0, "cannot check the certificate's name"});
    resolver_.async_resolve(target_.host, target_.port,
                            [self = shared_from_this()](error_code ec, tcp::resolver::results_type results) {
                              if (self->finished_) return;
                              if (ec) return self->finish({0, "cannot resolve the relay: " + ec.message()});
                              self->connect(results);
                            });
  }

  // The chain must lead to a trusted root and the leaf must name the host:
  // its DNS name (SNI sent), or the address literal (no SNI, as TLS wants).
  bool verifyPeer() {
    SSL* ssl = stream_.native_handle();
    if (target_.isAddress) {
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), target_.host.c_str()) != 1) return false;
    } else {
      if (SSL_set_tlsext_host_name(ssl, target_.host.c_str()) != 1) return false;
      if (SSL_set1_host(ssl, target_.host.c_str()) != 1) return false;
      SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    stream_.set_verify_mode(ssl::verify_peer);
    return true;
  }

  void connect(const tcp::resolver::results_type& results) {
    asio::async_connect(stream_.next_layer(), results,
                        [self = shared_from_this()](error_code ec, const tcp::endpoint&) {
                          if (self->finished_) return;
                          if (ec) return self->finish({0, "cannot connect to the relay: " + ec.message()});
                          // Boost.Asio opens it without close-on-exec.
                          closeOnExec(self->stream_.next_layer().native_handle());
                          self->handshake();
                        });
  }

  void handshake() {
    stream_.async_handshake(ssl::stream_base::client, [self = shared_from_this()](error_code ec) {
      if (self->finished_) return;
      if (ec) {
        std::string why = "TLS handshake failed: " + ec.message();
        const long verified = SSL_get_verify_result(self->stream_.native_handle());
        if (verified != X509_V_OK) why += " (" + std::string(X509_verify_cert_error_string(verified)) + ")";
        return self->finish({0, why});
      }
      self->write();
    });
  }

  void write() {
    http::async_write(stream_, request_, [self = shared_from_this()](error_code ec, size_t) {
      if (self->finished_) return;
      if (ec) return self->finish({0, "cannot send the request: " + ec.message()});
      self->readHeader();
    });
  }

  void readHeader() {
    http::async_read_header(stream_, buffer_, parser_, [self = shared_from_this()](error_code ec, size_t) {
      if (self->finished_) return;
      if (ec) return self->finish({0, "no valid answer: " + ec.message()});
      self->finish({static_cast<int>(self->parser_.get().result_int()), ""});
    });
  }

  // Answers once and drops the connection; operations still under way end
  // with an error that finds the exchange finished.
  void finish(HttpAnswer answer) {
    if (finished_) return;
    finished_ = true;
    timer_.cancel();
    resolver_.cancel();
    error_code ignored;
    stream_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.next_layer().close(ignored);
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(answer));
  }

  std::shared_ptr<BeastHttpClient::Context> context_;
  asio::strand<asio::io_context::executor_type> strand_;
  tcp::resolver resolver_;
  ssl::stream<tcp::socket> stream_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  http::response_parser<http::empty_body> parser_;
  double limitSeconds_;
  HttpClient::Done done_;
  Target target_;
  http::request<http::string_body> request_;
  bool finished_ = false;
};

}  // namespace

BeastHttpClient::BeastHttpClient(std::shared_ptr<tavrin::ThreadPool> pool, HttpClientOptions options)
    : pool_(std::move(pool)), options_(std::move(options)), context_(std::make_shared<Context>()) {
  try {
    context_->tls.emplace(ssl::context::tls_client);
    auto& tls = *context_->tls;
    SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
    tls.set_options(ssl::context::no_compression);
    tls.set_verify_mode(ssl::verify_peer);
    if (options_.anchorsPem.empty()) {
      tls.set_default_verify_paths();
    } else {
      tls.add_certificate_authority(asio::buffer(options_.anchorsPem));
    }
  } catch (const boost::system::system_error& error) {
    context_->tls.reset();
    context_->problem = std::string("no trust anchors: ") + error.what();
  }
}

BeastHttpClient::~BeastHttpClient() = default;

void BeastHttpClient::post(HttpRequest request, Done done) {
  const auto refuse = [&](std::string why) {
    asio::post(pool_->context(), [done = std::move(done), why = std::move(why)] { done({0, why}); });
  };
  if (!context_->tls) return refuse(context_->problem);
  auto target = targetOf(request.url);
  if (!target) return refuse("not an https URL");
  if (!std::all_of(request.headers.begin(), request.headers.end(), isSafeHeader)) return refuse("bad header");

  http::request<http::string_body> message{http::verb::post, target->pathAndQuery, 11};
  for (const auto& header : request.headers) message.set(header.name, header.value);
  message.set(http::field::host, target->hostHeader);
  message.set(http::field::connection, "close");
  message.body() = std::move(request.body);
  message.prepare_payload();

  auto exchange = std::make_shared<Exchange>(pool_->context(), context_, options_, std::move(done));
  exchange->start(std::move(*target), std::move(message));
}

}  // namespace platform::linux
