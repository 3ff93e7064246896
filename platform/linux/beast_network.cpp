#include "platform/linux/beast_network.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "core/log.h"
#include "platform/linux/program_start.h"
#include "platform/linux/upgrade_answer_stream.h"

namespace platform::linux {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;
using boost::system::error_code;

namespace {

// A silent remote end is dropped after about `seconds`: unacknowledged data
// times out (TCP_USER_TIMEOUT) and an idle line is probed (keepalive).
void setDeadPeerTimeout(tcp::socket& socket, double seconds) {
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  if (seconds <= 0) return;
  const int fd = socket.native_handle();
  const int on = 1;
  const int userTimeout = static_cast<int>(seconds * 1000);
  const int idle = std::max(1, static_cast<int>(seconds / 2));
  const int interval = std::max(1, static_cast<int>(seconds / 6));
  const int probes = 3;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

// The address a connection is counted and logged under: an IPv4 address
// mapped into IPv6 is that IPv4 address, and a zone does not make another.
std::string addressText(asio::ip::address address) {
  if (address.is_v6()) {
    auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    v6.scope_id(0);
    return v6.to_string();
  }
  return address.to_string();
}

class ConnectionCore;

// Connections accepted and not yet authenticated, in all and by address.
// When a limit is reached a pending connection gives way to the newcomer,
// so that what strangers hold never keeps a device out: a device sends its
// upgrade request and its hello within milliseconds of connecting, and is
// through before anyone could take its place. The first to go is one whose
// owner refused it (a wrong token waiting for its late answer); then, at
// the total limit, one of the address that holds the most places (a
// newcomer from another address always finds room), at an address's own
// limit one of that address's; among those, past the grace before within
// it, one that said nothing (for longer than a fresh connection's bytes
// take to come), one that sent part of an upgrade request, a fresh one that
// said nothing yet, one that sent a whole one or upgraded and sent no
// message, one upgraded whose first message waits to be read; the oldest
// first among equals. A device's request is there within a round trip, so
// a flood's newcomers, which trickle, push out each other first, however
// often they reconnect meanwhile. Only a connection whose first
// message is being judged keeps its place: a newcomer for whom no one else
// gives way is refused.
class PendingLimits {
 public:
  using Clock = std::chrono::steady_clock;

  PendingLimits(size_t total, size_t perAddress, double graceSeconds, double freshSeconds)
      : maxTotal_(total),
        maxPerAddress_(perAddress),
        grace_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(graceSeconds))),
        fresh_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(freshSeconds))) {}

  // A place for a connection from `address`, and the connection that gave
  // way for it (to be closed by the caller); nothing when it is refused,
  // with who holds the places it wanted in `holders` ("127.0.0.2 (8)").
  struct Place {
    uint64_t serial = 0;
    std::shared_ptr<ConnectionCore> displaced;
    std::string displacedAddress;
  };
  std::optional<Place> admit(const std::string& address, std::string& holders);
  // The connection made for a place, once it exists.
  void attach(uint64_t serial, const std::weak_ptr<ConnectionCore>& core);
  // The connection ended or authenticated; its place (if it still has one) is free.
  void release(uint64_t serial);

 private:
  // The addresses holding places (only `only`, when given), most first.
  // With the lock held.
  std::string holdersOf(const std::optional<std::string>& only) const;

  struct Entry {
    std::string address;
    Clock::time_point since;
    std::weak_ptr<ConnectionCore> core;
  };

  std::mutex mutex_;
  const size_t maxTotal_;
  const size_t maxPerAddress_;
  const Clock::duration grace_;
  const Clock::duration fresh_;
  uint64_t nextSerial_ = 0;
  // By serial number: the oldest first.
  std::map<uint64_t, Entry> entries_;
  std::map<std::string, size_t> byAddress_;
};

// One pending connection's place in the limits, given back when it ends or
// authenticates.
class PendingSlot {
 public:
  PendingSlot(std::shared_ptr<PendingLimits> limits, uint64_t serial) : limits_(std::move(limits)), serial_(serial) {}
  ~PendingSlot() { limits_->release(serial_); }
  PendingSlot(const PendingSlot&) = delete;
  PendingSlot& operator=(const PendingSlot&) = delete;

 private:
  std::shared_ptr<PendingLimits> limits_;
  uint64_t serial_;
};

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
 public:
  ConnectionCore(std::shared_ptr<asio::io_context> context, tcp::socket socket, const WebSocketListenerOptions& options,
                 std::unique_ptr<PendingSlot> slot = nullptr)
      : context_(std::move(context)),
        ws_(std::move(socket)),
        strand_(ws_.get_executor()),
        closeTimer_(strand_),
        options_(options),
        descriptor_(this->socket().native_handle()),
        slot_(std::move(slot)),
        authenticated_(!slot_) {
    // Boost.Asio opens and accepts sockets without close-on-exec.
    if (this->socket().is_open()) closeOnExec(descriptor_);
    error_code ec;
    const auto remote = this->socket().remote_endpoint(ec);
    if (!ec) {
      host_ = remote.address().to_string();
      port_ = remote.port();
    }
  }

  // The client end of a connection still to be dialled.
  struct Dial {
    std::string host;
    uint16_t port = 0;
    std::string path;
    double openSeconds = 10;
  };
  ConnectionCore(std::shared_ptr<asio::io_context> context, tcp::socket socket, const WebSocketListenerOptions& options,
                 Dial dial)
      : ConnectionCore(std::move(context), std::move(socket), options, nullptr) {
    dial_ = std::move(dial);
  }

  const std::string& host() const { return host_; }
  tcp::socket& socket() { return ws_.next_layer().next_layer(); }
  uint16_t port() const { return port_; }
  size_t unsent() const { return unsent_.load(std::memory_order_relaxed); }

  void start(tavrin::QueuePtr queue, WebSocketEvents events) {
    onStrand([self = shared_from_this(), queue = std::move(queue), events = std::move(events)]() mutable {
      self->queue_ = queue;
      self->events_ = std::make_shared<WebSocketEvents>(std::move(events));
      // Closed before it was started (it gave way to a newer connection):
      // the owner still hears that it ended.
      if (self->ended_) {
        if (!self->cancelled_)
          self->deliver(
              [error = self->failure_](WebSocketEvents& e) {
                if (e.onFailed) e.onFailed(error);
              },
              true);
        return;
      }
      self->dial_ ? self->resolve() : self->readUpgrade();
    });
  }

  // Where this pending connection stands in the order of giving way to a
  // newer one (lower goes first; see PendingLimits), or nothing while its
  // first message is being judged. Any thread; only reads what the strand
  // publishes.
  std::optional<int> givingOrder(bool pastGrace, bool fresh) const {
    if (refused_.load(std::memory_order_acquire)) return 0;
    if (messaged_.load(std::memory_order_acquire)) return std::nullopt;
    // Silent (1), part of a request (2), fresh and silent (3: a device's
    // request may be on its way, and a flood's tricklers, which reconnect
    // the moment they are closed, must not make it the oldest of their
    // kind), a whole request or upgraded (4), upgraded with the first
    // message's bytes waiting for the strand (5: a loaded host reads late).
    constexpr int most = 5;
    int progress = 2;
    // Bytes the system holds that the strand has not read yet count as
    // heard, a whole request among them as one read. A descriptor that no
    // longer answers belongs to a connection that is ending anyway.
    int waiting = 0;
    const bool unread = ::ioctl(descriptor_, FIONREAD, &waiting) == 0 && waiting > 0;
    if (requested_.load(std::memory_order_acquire)) {
      progress = unread ? 5 : 4;
    } else if (!heard_.load(std::memory_order_acquire)) {
      if (!unread) {
        progress = fresh ? 3 : 1;
      } else {
        char head[4096];
        const ssize_t seen = ::recv(descriptor_, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
        if (seen > 0 && std::string_view(head, static_cast<size_t>(seen)).find("\r\n\r\n") != std::string_view::npos)
          progress = 4;
      }
    }
    return (pastGrace ? 0 : most) + progress;
  }

  // Its owner refused it; it only waits for its answer.
  void markRefused() { refused_.store(true, std::memory_order_release); }

  // Closes a pending connection that gave way to a newer one; its owner
  // hears it as a failure.
  void giveWay() {
    onStrand([self = shared_from_this()] { self->fail("closed for a newer connection"); });
  }

  void send(std::vector<uint8_t> data, WebSocketOpcode opcode, WebSocketConnection::SendDone done) {
    unsent_.fetch_add(data.size(), std::memory_order_relaxed);
    // A burst of answers makes one trip to the strand, not one per message.
    {
      std::lock_guard lock(outboxMutex_);
      outbox_.push_back(Outgoing{std::move(data), opcode, std::move(done)});
      if (outboxPosted_) return;
      outboxPosted_ = true;
    }
    // Sends come from queue items that end with them (a sound packet every
    // 21 ms above all): the sending thread writes once its item ends rather
    // than waking another thread for each; from outside the pool, as a post.
    if (context_->stopped()) return;
    asio::defer(strand_, [self = shared_from_this()] { self->takeOutbox(); });
  }

  void close(uint16_t code) {
    if (cancelled_.exchange(true)) return;
    closeCode_ = code;
    onStrand([self = shared_from_this()] { self->shutDown(); });
  }

  void cancel() {
    if (cancelled_.exchange(true)) return;
    onStrand([self = shared_from_this()] { self->shutDown(); });
  }

  void markAuthenticated() {
    onStrand([self = shared_from_this()] {
      if (self->authenticated_) return;
      self->authenticated_ = true;
      self->slot_.reset();
      self->ws_.read_message_max(self->options_.maxMessageBytes);
    });
  }

 private:
  static constexpr size_t maxMessagesPerWrite = 32;

  // Work for the socket's strand from outside it. Once the pool has stopped
  // nothing runs there any more: the work is dropped at once rather than
  // left in the context, where it would hold this connection until the
  // context itself goes.
  template <typename Fn>
  void onStrand(Fn fn) {
    if (context_->stopped()) return;
    asio::post(strand_, std::move(fn));
  }
  static constexpr size_t maxBytesPerWrite = 256 * 1024;
  static constexpr size_t maxFrameHead = 10;

  struct Outgoing {
    std::vector<uint8_t> data;
    WebSocketOpcode opcode;
    WebSocketConnection::SendDone done;
  };

  // Events run on the user's queue; none after the final one.
  template <typename Fn>
  void deliver(Fn fn, bool final = false) {
    auto queue = queue_.lock();
    if (!queue) return;
    queue->post([self = shared_from_this(), fn = std::move(fn), final]() mutable {
      if (self->finalDelivered_) return;
      if (final) self->finalDelivered_ = true;
      fn(*self->events_);
    });
  }

  void fail(const std::string& error, bool illFormedText = false) {
    if (ended_) return;
    ended_ = true;
    failure_ = error;
    dropAllWrites();
    closeSocket();
    if (cancelled_) return;
    deliver(
        [error, illFormedText](WebSocketEvents& e) {
          if (illFormedText && e.onIllFormedText) return e.onIllFormedText();
          if (e.onFailed) e.onFailed(error);
        },
        true);
  }

  void resolve() {
    if (ended_) return;
    // One deadline for the TCP connect and the handshake.
    closeTimer_.expires_after(std::chrono::milliseconds(static_cast<int64_t>(dial_->openSeconds * 1000)));
    closeTimer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec && !self->open_) self->fail("timed out");
    });
    resolver_.emplace(strand_);
    resolver_->async_resolve(
        dial_->host, std::to_string(dial_->port),
        asio::bind_executor(strand_, [self = shared_from_this()](error_code ec, tcp::resolver::results_type results) {
          if (self->ended_) return;
          if (ec) return self->fail("resolve: " + ec.message());
          asio::async_connect(self->socket(), results,
                              asio::bind_executor(self->strand_, [self](error_code ec, const tcp::endpoint& endpoint) {
                                self->connected(ec, endpoint);
                              }));
        }));
  }

  void connected(error_code ec, const tcp::endpoint& endpoint) {
    if (ended_) return;
    if (ec) return fail("connect: " + ec.message());
    closeOnExec(socket().native_handle());
    host_ = endpoint.address().to_string();
    port_ = endpoint.port();
    setDeadPeerTimeout(socket(), options_.deadPeerSeconds);
    ws_.read_message_max(options_.maxMessageBytes);
    ws_.auto_fragment(false);
    watchCloseCodes();
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set(http::field::user_agent, "Tavrin"); }));
    std::string hostField = dial_->host.find(':') != std::string::npos ? "[" + dial_->host + "]" : dial_->host;
    hostField += ":" + std::to_string(dial_->port);
    ws_.async_handshake(hostField, dial_->path,
                        asio::bind_executor(strand_, [self = shared_from_this()](error_code ec) {
                          if (self->ended_) return;
                          if (ec) return self->fail("handshake: " + ec.message());
                          self->closeTimer_.cancel();
                          self->open_ = true;
                          self->deliver([](WebSocketEvents& e) {
                            if (e.onReady) e.onReady();
                          });
                          self->readNext();
                          self->writeNext();
                        }));
  }

  void readUpgrade() {
    if (ended_) return;
    if (!heard_.load(std::memory_order_relaxed)) {
      // The first bytes are noted before they are read, so that the limits
      // never take a connection that spoke for a silent one.
      socket().async_wait(tcp::socket::wait_read,
                          asio::bind_executor(strand_, [self = shared_from_this()](error_code ec) {
                            if (self->ended_) return;
                            if (ec) return self->fail("upgrade request: " + ec.message());
                            self->heard_.store(true, std::memory_order_release);
                            self->readUpgrade();
                          }));
      return;
    }
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    if (!authenticated_) buffer_.max_size(pendingBytes());
    http::async_read(
        socket(), buffer_, *parser_,
        asio::bind_executor(strand_, [self = shared_from_this()](error_code ec, size_t) { self->upgradeRead(ec); }));
  }

  void upgradeRead(error_code ec) {
    if (ended_) return;
    if (ec) return fail("upgrade request: " + ec.message());
    auto request = parser_->release();
    std::vector<std::string> names;
    for (const auto& field : request) names.emplace_back(field.name_string());
    if (options_.acceptUpgrade && !options_.acceptUpgrade(names)) return refuseUpgrade(request.version());
    requested_.store(true, std::memory_order_release);
    // From here on the message limit governs, answered with close code 1009.
    buffer_.max_size(std::numeric_limits<size_t>::max());
    ws_.read_message_max(authenticated_ ? options_.maxMessageBytes : pendingBytes());
    ws_.auto_fragment(false);
    watchCloseCodes();
    // The answer carries what the handshake needs and nothing more.
    ws_.next_layer().leaveOutServerLine();
    ws_.async_accept(request, asio::bind_executor(strand_, [self = shared_from_this()](error_code ec) {
                       if (self->ended_) return;
                       if (ec) return self->fail("handshake: " + ec.message());
                       self->open_ = true;
                       self->deliver([](WebSocketEvents& e) {
                         if (e.onReady) e.onReady();
                       });
                       self->readNext();
                       self->writeNext();
                     }));
  }

  void refuseUpgrade(unsigned version) {
    auto response = std::make_shared<http::response<http::empty_body>>(http::status::forbidden, version);
    response->set(http::field::connection, "close");
    response->prepare_payload();
    http::async_write(socket(), *response,
                      asio::bind_executor(strand_, [self = shared_from_this(), response](error_code, size_t) {
                        self->fail("upgrade refused");
                      }));
  }

  // The stream refuses the reserved close codes below 5000 itself (with
  // 1002) but would echo 5000 and above, which no one may send. Such a close
  // frame is answered with 1002 before the stream echoes it.
  void watchCloseCodes() {
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close || ws_.reason().code < 5000 || ended_) return;
      refusedClose_ = true;
      ended_ = true;
      dropAllWrites();
      closeTimer_.expires_after(std::chrono::seconds(2));
      closeTimer_.async_wait([self = shared_from_this()](error_code ec) {
        if (!ec) self->closeSocket();
      });
      ws_.async_close(websocket::close_code::protocol_error,
                      asio::bind_executor(strand_, [self = shared_from_this()](error_code) { self->closeSocket(); }));
    });
  }

  void readNext() {
    if (ended_ || cancelled_ || reading_) return;
    reading_ = true;
    ws_.async_read(buffer_, asio::bind_executor(strand_, [self = shared_from_this()](error_code ec, size_t) {
                     self->messageRead(ec);
                   }));
  }

  // Messages are handed to the user's queue in batches: while one batch is
  // being handled there, the next is read, up to a bound. One hop per
  // message each way made a fast sender's messages wait in its own socket
  // buffer (megabytes of them) for the thread switches alone, and a ping
  // behind them waited seconds. A stranger still gets one message at a time.
  struct Incoming {
    std::vector<uint8_t> data;
    WebSocketOpcode opcode;
  };

  bool mayReadAhead() const {
    if (!authenticated_) return !handing_ && waiting_.empty();
    return waiting_.size() < readAheadMessages && waitingBytes_ < readAheadBytes;
  }

  void handOver() {
    if (handing_ || waiting_.empty()) return;
    handing_ = true;
    waitingBytes_ = 0;
    deliver([self = shared_from_this(), batch = std::exchange(waiting_, {})](WebSocketEvents& e) mutable {
      for (auto& message : batch) {
        // A connection closed by one message hears no more of them.
        if (self->cancelled_) return;
        if (e.onMessage) e.onMessage(std::move(message.data), message.opcode);
      }
      asio::post(self->strand_, [self] { self->handed(); });
    });
  }

  void handed() {
    handing_ = false;
    handOver();
    if (mayReadAhead()) readNext();
  }

  void messageRead(error_code ec) {
    reading_ = false;
    if (refusedClose_) {
      if (!cancelled_)
        deliver([](WebSocketEvents& e) {
          if (e.onCloseFrame) e.onCloseFrame(websocket::close_code::protocol_error);
        });
      return;
    }
    if (ended_) return;
    if (ec == websocket::error::closed) {
      uint16_t code = static_cast<uint16_t>(ws_.reason().code);
      if (code == 0) code = 1005;  // a close frame without a code
      ended_ = true;
      dropAllWrites();
      if (!cancelled_)
        deliver([code](WebSocketEvents& e) {
          if (e.onCloseFrame) e.onCloseFrame(code);
        });
      return;
    }
    // The stream has answered ill-formed text with 1007 already.
    if (ec) return cancelled_ ? void() : fail(ec.message(), ec == websocket::error::bad_frame_payload);
    const auto bytes = buffer_.data();
    std::vector<uint8_t> data(static_cast<const uint8_t*>(bytes.data()),
                              static_cast<const uint8_t*>(bytes.data()) + bytes.size());
    buffer_.consume(buffer_.size());
    const auto opcode = ws_.got_text() ? WebSocketOpcode::text : WebSocketOpcode::binary;
    messaged_.store(true, std::memory_order_release);
    if (events_->onArrival && !cancelled_) events_->onArrival(data, opcode);
    waitingBytes_ += data.size();
    waiting_.push_back({std::move(data), opcode});
    handOver();
    if (mayReadAhead()) readNext();
  }

  void takeOutbox() {
    std::deque<Outgoing> taken;
    {
      std::lock_guard lock(outboxMutex_);
      taken.swap(outbox_);
      outboxPosted_ = false;
    }
    for (auto& out : taken) {
      if (ended_) {
        dropWrite(out);
      } else {
        writes_.push_back(std::move(out));
      }
    }
    writeNext();
  }

  void writeNext() {
    if (!open_ || ended_ || writing_ || writes_.empty()) return;
    writing_ = true;
    // A client masks its frames, and a stream that is closing refuses
    // messages: both go through the stream, one message at a time.
    if (dial_ || !ws_.is_open()) {
      inFlight_ = 1;
      auto& front = writes_.front();
      ws_.text(front.opcode == WebSocketOpcode::text);
      ws_.async_write(
          asio::buffer(front.data),
          asio::bind_executor(strand_, [self = shared_from_this()](error_code ec, size_t) { self->written(ec); }));
      return;
    }
    // A server's frames are plain: the messages waiting go out together,
    // as whole frames in one write, instead of one write and two trips
    // through the strand each. A burst of small answers then costs the host
    // and the device a few packets, not one per answer.
    inFlight_ = 0;
    size_t bytes = 0;
    while (inFlight_ < writes_.size() && inFlight_ < maxMessagesPerWrite && bytes < maxBytesPerWrite)
      bytes += writes_[inFlight_++].data.size();
    frameHeads_.assign(inFlight_ * maxFrameHead, 0);
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(2 * inFlight_);
    for (size_t i = 0; i < inFlight_; ++i) {
      const auto& message = writes_[i];
      uint8_t* head = frameHeads_.data() + i * maxFrameHead;
      buffers.emplace_back(head, writeFrameHead(head, message.opcode, message.data.size()));
      if (!message.data.empty()) buffers.emplace_back(asio::buffer(message.data));
    }
    ws_.next_layer().writeFrames(std::move(buffers), [self = shared_from_this()](error_code ec) { self->written(ec); });
  }

  // RFC 6455's frame head of a final, unmasked frame: the opcode, then the
  // length in 7 bits, or 126 and 16 bits, or 127 and 64 bits. Its size.
  static size_t writeFrameHead(uint8_t* head, WebSocketOpcode opcode, uint64_t length) {
    head[0] = 0x80 | (opcode == WebSocketOpcode::text ? 0x1 : 0x2);
    if (length < 126) {
      head[1] = static_cast<uint8_t>(length);
      return 2;
    }
    const int lengthBytes = length <= 0xffff ? 2 : 8;
    head[1] = lengthBytes == 2 ? 126 : 127;
    for (int i = 0; i < lengthBytes; ++i) head[2 + i] = static_cast<uint8_t>(length >> (8 * (lengthBytes - 1 - i)));
    return 2 + lengthBytes;
  }

  void written(error_code ec) {
    writing_ = false;
    for (; inFlight_ > 0; --inFlight_) {
      Outgoing done = std::move(writes_.front());
      writes_.pop_front();
      unsent_.fetch_sub(done.data.size(), std::memory_order_relaxed);
      if (done.done) deliver([fn = std::move(done.done), ok = !ec](WebSocketEvents&) { fn(ok); });
    }
    if (ec) {
      dropAllWrites();
      return;
    }
    writeNext();
  }

  void dropWrite(Outgoing& out) {
    unsent_.fetch_sub(out.data.size(), std::memory_order_relaxed);
    if (out.done) deliver([fn = std::move(out.done)](WebSocketEvents&) { fn(false); });
  }

  // Drops what waits behind the write in flight (that one completes on its own).
  void dropAllWrites() {
    const size_t keep = writing_ ? inFlight_ : 0;
    while (writes_.size() > keep) {
      dropWrite(writes_.back());
      writes_.pop_back();
    }
  }

  void shutDown() {
    const bool wasOpen = open_ && !ended_;
    ended_ = true;
    dropAllWrites();
    deliver(
        [](WebSocketEvents& e) {
          if (e.onCancelled) e.onCancelled();
        },
        true);
    if (refusedClose_) return;  // the close under way ends the socket
    if (!wasOpen) return closeSocket();
    // Say goodbye properly, but never wait long for a peer that does not read.
    closeTimer_.expires_after(std::chrono::seconds(2));
    closeTimer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->closeSocket();
    });
    ws_.async_close(websocket::close_reason(closeCode_),
                    asio::bind_executor(strand_, [self = shared_from_this()](error_code) { self->closeSocket(); }));
  }

  // A stranger's messages, and its upgrade request, stay small.
  size_t pendingBytes() const { return std::min(options_.pendingMessageBytes, options_.maxMessageBytes); }

  void closeSocket() {
    slot_.reset();
    closeTimer_.cancel();
    if (resolver_) resolver_->cancel();
    auto& socket = this->socket();
    if (!socket.is_open()) return;
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // First, so that it goes last: the stream, the socket and the timer
  // unregister from it when they are destroyed.
  std::shared_ptr<asio::io_context> context_;
  websocket::stream<UpgradeAnswerStream> ws_;
  asio::any_io_executor strand_;  // the socket's own strand
  asio::steady_timer closeTimer_;
  WebSocketListenerOptions options_;
  std::string host_;
  uint16_t port_ = 0;
  // Weak: a handler left in a stopped pool must not keep the pool alive
  // through the queue (the queue holds the pool).
  std::weak_ptr<tavrin::Queue> queue_;
  std::shared_ptr<WebSocketEvents> events_;
  std::atomic<bool> cancelled_{false};
  std::atomic<size_t> unsent_{0};
  // What the pending limits read: the socket's descriptor (for bytes not
  // yet read), whether bytes were read and whether a whole message was.
  const int descriptor_;
  std::atomic<bool> heard_{false};
  // A whole upgrade request was read (and the upgrade is under way or done).
  std::atomic<bool> requested_{false};
  std::atomic<bool> messaged_{false};
  std::atomic<bool> refused_{false};
  std::optional<Dial> dial_;
  // Messages sent and not yet taken to the strand.
  std::mutex outboxMutex_;
  std::deque<Outgoing> outbox_;
  bool outboxPosted_ = false;
  // Set before the shut-down is posted to the strand.
  uint16_t closeCode_ = websocket::close_code::normal;
  // Strand state.
  std::unique_ptr<PendingSlot> slot_;  // while the connection is pending
  bool authenticated_;
  std::string failure_;  // why it ended, when it failed
  std::optional<tcp::resolver> resolver_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::deque<Outgoing> writes_;
  bool writing_ = false;
  // The messages of the write in flight (at the front of writes_), and the
  // heads of their frames.
  size_t inFlight_ = 0;
  std::vector<uint8_t> frameHeads_;
  bool reading_ = false;
  // Read and not yet handed over; a batch handed over and not yet handled.
  std::vector<Incoming> waiting_;
  size_t waitingBytes_ = 0;
  bool handing_ = false;
  bool open_ = false;
  bool ended_ = false;
  // A close frame with an undefined code came and 1002 answered it.
  bool refusedClose_ = false;
  // Event-queue state.
  bool finalDelivered_ = false;
};

class Connection final : public WebSocketClientConnection {
 public:
  explicit Connection(std::shared_ptr<ConnectionCore> core) : core_(std::move(core)) {}
  ~Connection() override { core_->cancel(); }
  std::string remoteHost() const override { return core_->host(); }
  uint16_t remotePort() const override { return core_->port(); }
  void start(tavrin::QueuePtr queue, WebSocketEvents events) override {
    core_->start(std::move(queue), std::move(events));
  }
  void send(std::vector<uint8_t> data, WebSocketOpcode opcode, SendDone done) override {
    core_->send(std::move(data), opcode, std::move(done));
  }
  void cancel() override { core_->cancel(); }
  void close(uint16_t code) override { core_->close(code); }
  size_t unsentBytes() const override { return core_->unsent(); }
  void markAuthenticated() override { core_->markAuthenticated(); }
  void markRefused() override { core_->markRefused(); }

 private:
  std::shared_ptr<ConnectionCore> core_;
};

std::optional<PendingLimits::Place> PendingLimits::admit(const std::string& address, std::string& holders) {
  // Connections looked at are let go only after the lock: a last reference
  // ends its connection, which gives its place back here.
  std::vector<std::shared_ptr<ConnectionCore>> seen;
  std::lock_guard lock(mutex_);
  auto counted = byAddress_.find(address);
  const bool addressFull = counted != byAddress_.end() && counted->second >= maxPerAddress_;
  Place place;
  if (addressFull || entries_.size() >= maxTotal_) {
    // A full address makes room among its own connections, a full total
    // among those of the address holding most.
    const auto now = Clock::now();
    using Order = std::tuple<bool, size_t, int, uint64_t>;
    std::optional<Order> best;
    auto giving = entries_.end();
    std::shared_ptr<ConnectionCore> givingCore;
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (addressFull && entry->second.address != address) continue;
      auto core = entry->second.core.lock();
      if (!core) continue;
      seen.push_back(core);
      const auto age = now - entry->second.since;
      const auto order = core->givingOrder(age >= grace_, age < fresh_);
      if (!order) continue;
      const size_t held = addressFull ? 0 : byAddress_[entry->second.address];
      const Order candidate{*order != 0, std::numeric_limits<size_t>::max() - held, *order, entry->first};
      if (best && !(candidate < *best)) continue;
      best = candidate;
      giving = entry;
      givingCore = core;
    }
    if (giving == entries_.end()) {
      holders = holdersOf(addressFull ? std::optional<std::string>(address) : std::nullopt);
      return std::nullopt;
    }
    place.displaced = std::move(givingCore);
    place.displacedAddress = giving->second.address;
    if (auto from = byAddress_.find(giving->second.address); from != byAddress_.end() && --from->second == 0)
      byAddress_.erase(from);
    entries_.erase(giving);
  }
  place.serial = ++nextSerial_;
  entries_.emplace(place.serial, Entry{address, Clock::now(), {}});
  ++byAddress_[address];
  return place;
}

std::string PendingLimits::holdersOf(const std::optional<std::string>& only) const {
  std::vector<std::pair<size_t, std::string>> counts;
  for (const auto& [address, count] : byAddress_)
    if (!only || address == *only) counts.emplace_back(count, address);
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  constexpr size_t named = 3;
  std::string text;
  size_t others = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (i >= named) {
      others += counts[i].first;
      continue;
    }
    if (!text.empty()) text += ", ";
    text += (counts[i].second.empty() ? std::string("an unknown address") : counts[i].second) + " (" +
            std::to_string(counts[i].first) + ")";
  }
  if (others > 0)
    text += ", " + std::to_string(counts.size() - named) + " other addresses (" + std::to_string(others) + ")";
  return text;
}

void PendingLimits::attach(uint64_t serial, const std::weak_ptr<ConnectionCore>& core) {
  std::lock_guard lock(mutex_);
  if (auto found = entries_.find(serial); found != entries_.end()) found->second.core = core;
}

void PendingLimits::release(uint64_t serial) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(serial);
  // Not there: it gave way to a newer connection and was counted out then.
  if (found == entries_.end()) return;
  if (auto from = byAddress_.find(found->second.address); from != byAddress_.end() && --from->second == 0)
    byAddress_.erase(from);
  entries_.erase(found);
}

class ListenerCore : public std::enable_shared_from_this<ListenerCore> {
 public:
  ListenerCore(std::shared_ptr<tavrin::ThreadPool> pool, WebSocketListenerOptions options)
      : context_(pool->sharedContext()),
        pool_(pool),
        strand_(asio::make_strand(pool->context())),
        acceptor_(strand_),
        retryTimer_(strand_),
        reportTimer_(strand_),
        options_(std::move(options)),
        limits_(std::make_shared<PendingLimits>(options_.maxPending, options_.maxPendingPerAddress,
                                                options_.pendingGraceSeconds, options_.pendingFreshSeconds)) {}

  std::string bind(const tcp::endpoint& endpoint) {
    host_ = endpoint.address().to_string();
    error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    // Boost.Asio opens it without close-on-exec.
    if (!ec && !closeOnExec(acceptor_.native_handle())) ec = error_code(errno, asio::error::get_system_category());
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec && endpoint.address().is_v6()) acceptor_.set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) port_ = acceptor_.local_endpoint(ec).port();
    if (ec) {
      error_code ignored;
      acceptor_.close(ignored);
      return ec.message();
    }
    return {};
  }

  uint16_t port() const { return port_; }

  void start(tavrin::QueuePtr queue, std::function<void(std::shared_ptr<WebSocketConnection>)> onConnection,
             std::function<void(const std::string&)> onFailed) {
    if (context_->stopped()) return;
    asio::post(strand_, [self = shared_from_this(), queue = std::move(queue), onConnection = std::move(onConnection),
                         onFailed = std::move(onFailed)]() mutable {
      self->queue_ = queue;
      self->onConnection_ = std::move(onConnection);
      self->onFailed_ = std::move(onFailed);
      self->acceptNext();
    });
  }

  void cancel() {
    if (cancelled_.exchange(true) || context_->stopped()) return;
    asio::post(strand_, [self = shared_from_this()] {
      error_code ignored;
      self->retryTimer_.cancel();
      self->reportTimer_.cancel();
      self->acceptor_.close(ignored);
      self->report();
    });
  }

 private:
  void acceptNext() {
    auto pool = pool_.lock();
    if (cancelled_ || !pool) return;
    acceptor_.async_accept(asio::make_strand(pool->context()),
                           asio::bind_executor(strand_, [self = shared_from_this()](error_code ec, tcp::socket socket) {
                             self->accepted(ec, std::move(socket));
                           }));
  }

  void accepted(error_code ec, tcp::socket socket) {
    if (cancelled_) return;
    if (ec == asio::error::connection_aborted || ec == asio::error::interrupted) return acceptNext();
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
        ec.value() == ENFILE) {
      // Out of resources for now: say so, and try again shortly rather than spin.
      ++acceptFailures_;
      acceptError_ = ec.message();
      reportSoon();
      retryTimer_.expires_after(std::chrono::milliseconds(100));
      retryTimer_.async_wait([self = shared_from_this()](error_code wait) {
        if (!wait) self->acceptNext();
      });
      return;
    }
    auto queue = queue_.lock();
    if (!queue) return;
    if (ec) {
      queue->post([self = shared_from_this(), error = ec.message()] {
        if (!self->cancelled_ && self->onFailed_) self->onFailed_(error);
      });
      return;
    }
    error_code remoteError;
    const auto remote = socket.remote_endpoint(remoteError);
    const std::string address = remoteError ? std::string() : addressText(remote.address());
    std::string holders;
    auto place = limits_->admit(address, holders);
    if (!place) {
      // Closed before a byte is read: a stranger cannot hold more.
      error_code ignored;
      socket.close(ignored);
      ++refused_[address];
      refusedHolders_[address] = std::move(holders);
      reportSoon();
      return acceptNext();
    }
    if (place->displaced) {
      place->displaced->giveWay();
      ++displaced_[place->displacedAddress];
      reportSoon();
    }
    setDeadPeerTimeout(socket, options_.deadPeerSeconds);
    auto core = std::make_shared<ConnectionCore>(context_, std::move(socket), options_,
                                                 std::make_unique<PendingSlot>(limits_, place->serial));
    limits_->attach(place->serial, core);
    auto connection = std::make_shared<Connection>(std::move(core));
    queue->post([self = shared_from_this(), connection] {
      if (!self->cancelled_ && self->onConnection_) self->onConnection_(connection);
    });
    acceptNext();
  }

  // Refusals and accept failures are told at most once a second, with counts.
  void reportSoon() {
    if (reporting_) return;
    reporting_ = true;
    reportTimer_.expires_after(std::chrono::seconds(1));
    reportTimer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->report();
    });
  }

  void report() {
    reporting_ = false;
    if (acceptFailures_ > 0) {
      tavrin::Log::info("could not accept on " + host_ + ": " + acceptError_ + " (" + std::to_string(acceptFailures_) +
                        (acceptFailures_ == 1 ? " time" : " times") + "); retrying");
      acceptFailures_ = 0;
    }
    // A refusal names who holds the places, not only who was turned away.
    auto held = std::move(refusedHolders_);
    refusedHolders_.clear();
    tell(refused_, "refused ", " pending connections from ", [&held](const std::string& address) {
      auto found = held.find(address);
      return ": limit reached" + (found == held.end() || found->second.empty()
                                      ? std::string()
                                      : "; places held by " + found->second + " while their first messages are judged");
    });
    tell(displaced_, "closed ", " pending connections from ",
         [](const std::string&) { return std::string(" for newer ones"); });
  }

  // Counts by address as lines: the addresses with most by name, the rest
  // together, so that many addresses cannot make many lines.
  static void tell(std::map<std::string, uint64_t>& byAddress, const std::string& verb, const std::string& what,
                   const std::function<std::string(const std::string& address)>& why) {
    if (byAddress.empty()) return;
    std::vector<std::pair<uint64_t, std::string>> counts;
    for (const auto& [address, count] : byAddress) counts.emplace_back(count, address);
    byAddress.clear();
    std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    constexpr size_t named = 3;
    uint64_t others = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
      if (i < named) {
        tavrin::Log::info(verb + std::to_string(counts[i].first) + what +
                          (counts[i].second.empty() ? std::string("an unknown address") : counts[i].second) +
                          why(counts[i].second));
      } else {
        others += counts[i].first;
      }
    }
    if (others > 0)
      tavrin::Log::info(verb + std::to_string(others) + what + std::to_string(counts.size() - named) +
                        " other addresses" + why({}));
  }

  // First, so that it goes last (see ConnectionCore); the connections share it.
  std::shared_ptr<asio::io_context> context_;
  // Weak, as the connections' queue: a pending accept must not keep the pool alive.
  std::weak_ptr<tavrin::ThreadPool> pool_;
  Strand strand_;
  tcp::acceptor acceptor_;
  asio::steady_timer retryTimer_;
  asio::steady_timer reportTimer_;
  WebSocketListenerOptions options_;
  std::shared_ptr<PendingLimits> limits_;
  std::string host_;
  uint16_t port_ = 0;
  std::atomic<bool> cancelled_{false};
  std::weak_ptr<tavrin::Queue> queue_;
  std::function<void(std::shared_ptr<WebSocketConnection>)> onConnection_;
  std::function<void(const std::string&)> onFailed_;
  // Strand state.
  std::map<std::string, uint64_t> refused_;
  // Who held the places each refused address wanted, when it was last refused.
  std::map<std::string, std::string> refusedHolders_;
  std::map<std::string, uint64_t> displaced_;
  uint64_t acceptFailures_ = 0;
  std::string acceptError_;
  bool reporting_ = false;
};

class Listener final : public WebSocketListener {
 public:
  explicit Listener(std::shared_ptr<ListenerCore> core) : core_(std::move(core)) {}
  ~Listener() override { core_->cancel(); }
  uint16_t port() const override { return core_->port(); }
  void start(tavrin::QueuePtr queue, std::function<void(std::shared_ptr<WebSocketConnection>)> onConnection,
             std::function<void(const std::string&)> onFailed) override {
    core_->start(std::move(queue), std::move(onConnection), std::move(onFailed));
  }
  void cancel() override { core_->cancel(); }

 private:
  std::shared_ptr<ListenerCore> core_;
};

}  // namespace

std::shared_ptr<WebSocketClientConnection> BeastDialer::connect(const std::string& host, uint16_t port,
                                                                const std::string& path,
                                                                WebSocketClientOptions options) {
  WebSocketListenerOptions socketOptions;
  socketOptions.maxMessageBytes = options.maxMessageBytes;
  socketOptions.deadPeerSeconds = options.deadPeerSeconds;
  auto core =
      std::make_shared<ConnectionCore>(pool_->sharedContext(), tcp::socket(asio::make_strand(pool_->context())),
                                       socketOptions, ConnectionCore::Dial{host, port, path, options.openSeconds});
  return std::make_shared<Connection>(std::move(core));
}

WebSocketNetwork::ListenResult BeastNetwork::listen(const std::string& host, uint16_t port,
                                                    WebSocketListenerOptions options) {
  error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return "not an address: " + host;
  auto core = std::make_shared<ListenerCore>(pool_, std::move(options));
  if (auto error = core->bind(tcp::endpoint(address, port)); !error.empty()) return error;
  return std::shared_ptr<WebSocketListener>(std::make_shared<Listener>(std::move(core)));
}

}  // namespace platform::linux
