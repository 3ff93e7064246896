// The Beast listener's limits on connections that have not authenticated,
// on real loopback sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/asio_queue.h"
#include "core/log.h"
#include "platform/linux/beast_network.h"
#include "tests/support/front_door_flood.h"
#include "tests/support/loopback_device.h"
#include "tests/support/run_on.h"
#include "tests/support/silent_flood.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace beast_listener_test {

using tavrin::test::waitUntil;

// A bare TCP connection from `from` (any 127.x address) to the listener.
struct RawClient {
  int fd = -1;
  RawClient(const char* from, uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
  }
  ~RawClient() { ::close(fd); }
  // Bytes that are not yet a whole upgrade request.
  void speak() { ::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL); }
  bool open() {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }
  // The host closed it: end of stream or a reset.
  bool closedByHost(double seconds = 10) {
    return waitUntil(
        [&] {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 0) <= 0) return false;
          char byte;
          return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
        },
        seconds);
  }
};

struct BeastListener : ::testing::Test {
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  std::shared_ptr<tavrin::AsioQueue> queue = tavrin::AsioQueue::make(pool, "test");
  std::shared_ptr<WebSocketListener> listener;
  std::mutex mutex;
  std::vector<std::shared_ptr<WebSocketConnection>> connections;
  tavrin::LogCapture log;

  void listen(WebSocketListenerOptions options, bool start = true) {
    listener = std::get<std::shared_ptr<WebSocketListener>>(BeastNetwork(pool).listen("127.0.0.1", 0, options));
    if (start) startAccepting();
  }
  void startAccepting() {
    listener->start(
        queue,
        [this](std::shared_ptr<WebSocketConnection> c) {
          {
            std::lock_guard lock(mutex);
            connections.push_back(c);
          }
          // Started, its messages are counted and never judged.
          if (startEach) {
            WebSocketEvents events;
            events.onMessage = [this](std::vector<uint8_t>, WebSocketOpcode) { ++messages; };
            c->start(queue, events);
          }
        },
        [](const std::string&) {});
  }
  bool startEach = false;
  std::atomic<size_t> messages{0};
  size_t accepted() {
    std::lock_guard lock(mutex);
    return connections.size();
  }
  std::shared_ptr<WebSocketConnection> connection(size_t i) {
    std::lock_guard lock(mutex);
    return connections.at(i);
  }
  // Listens, lets `device` connect and gives its connection, authenticated;
  // the handshake is answered once the connection is started.
  std::shared_ptr<WebSocketConnection> acceptDevice(tavrin::test::Device& device, std::future<bool>& connected) {
    listen({});
    connected = std::async(std::launch::async, [&] { return device.connect("127.0.0.1", listener->port()); });
    if (!waitUntil([&] { return accepted() == 1; })) return nullptr;
    auto c = connection(0);
    c->markAuthenticated();
    return c;
  }
  void TearDown() override {
    if (listener) listener->cancel();
    {
      std::lock_guard lock(mutex);
      for (auto& c : connections) c->cancel();
      connections.clear();
    }
    pool->stop();
  }
};

TEST_F(BeastListener, OnlyConnectionsWhoseFirstMessageIsJudgedKeepTheirPlacesAndRefusalsNameTheHolders) {
  WebSocketListenerOptions options;
  options.maxPending = 4;
  options.maxPendingPerAddress = 2;
  startEach = true;
  listen(options);
  const uint16_t port = listener->port();
  std::vector<std::unique_ptr<tavrin::test::TimedClient>> speakers;
  auto speak = [&](const char* from) {
    speakers.push_back(std::make_unique<tavrin::test::TimedClient>());
    ASSERT_TRUE(speakers.back()->open(from, port, 5));
    speakers.back()->say("first");
  };
  std::vector<std::unique_ptr<RawClient>> held;
  auto open = [&](const char* from) {
    held.push_back(std::make_unique<RawClient>(from, port));
    return held.back().get();
  };
  speak("127.0.0.1");
  speak("127.0.0.1");
  ASSERT_TRUE(waitUntil([&] { return messages == 2; }));
  // Their first messages wait for a verdict: no newcomer of that address
  // takes their places.
  std::vector<RawClient*> refused;
  for (int i = 0; i < 50; ++i) refused.push_back(open("127.0.0.1"));
  for (auto* client : refused) EXPECT_TRUE(client->closedByHost());
  // Another address may, up to the limit in all.
  speak("127.0.0.2");
  speak("127.0.0.2");
  ASSERT_TRUE(waitUntil([&] { return messages == 4; }));
  EXPECT_TRUE(open("127.0.0.3")->closedByHost());

  // The refusals come as counts, naming who holds the places.
  ASSERT_TRUE(
      log.waitFor("refused 50 pending connections from 127.0.0.1: limit reached; places held by 127.0.0.1 "
                  "(2) while their first messages are judged",
                  5));
  ASSERT_TRUE(
      log.waitFor("refused 1 pending connections from 127.0.0.3: limit reached; places held by 127.0.0.1 "
                  "(2), 127.0.0.2 (2) while their first messages are judged",
                  5));
  EXPECT_EQ(log.count("refused "), 2u);

  // An authenticated connection no longer counts; one refused gives way
  // first. Both take effect on the connection's own strand: try until one
  // gets in.
  auto admits = [&](const char* from) {
    const size_t before = accepted();
    for (int attempt = 0; attempt < 50; ++attempt) {
      open(from);
      if (waitUntil([&] { return accepted() > before; }, 0.1)) return true;
    }
    return false;
  };
  connection(0)->markAuthenticated();
  EXPECT_TRUE(admits("127.0.0.1"));
  connection(2)->markRefused();
  EXPECT_TRUE(admits("127.0.0.3"));
  EXPECT_TRUE(log.waitFor("closed 1 pending connections from 127.0.0.2 for newer ones", 5));
  const auto answer = speakers[2]->read();
  EXPECT_FALSE(answer);
}

TEST_F(BeastListener, PlacesGoToNewcomersRefusedFirstThenSilentThenTheOldestAndTheTotalFromTheAddressHoldingMost) {
  WebSocketListenerOptions options;
  options.maxPending = 4;
  options.maxPendingPerAddress = 3;
  // Long enough that no one here passes it; and a silent one counts at once.
  options.pendingGraceSeconds = 60;
  options.pendingFreshSeconds = 0;
  listen(options);
  const uint16_t port = listener->port();
  std::vector<std::unique_ptr<RawClient>> held;
  auto open = [&](const char* from, bool speaking) {
    held.push_back(std::make_unique<RawClient>(from, port));
    if (speaking) held.back()->speak();
    EXPECT_TRUE(waitUntil([&] { return accepted() == held.size(); }));
    return held.back().get();
  };
  auto* other = open("127.0.0.2", false);
  auto* first = open("127.0.0.1", true);
  auto* silent = open("127.0.0.1", false);
  auto* third = open("127.0.0.1", true);
  // The address is full: its silent one goes, though not the oldest.
  open("127.0.0.1", true);
  EXPECT_TRUE(silent->closedByHost());
  EXPECT_TRUE(first->open());
  // Then the oldest of those that spoke.
  auto* fifth = open("127.0.0.1", true);
  EXPECT_TRUE(first->closedByHost());
  EXPECT_TRUE(third->open());
  // One refused goes first, however new.
  connection(5)->markRefused();
  open("127.0.0.1", true);
  EXPECT_TRUE(fifth->closedByHost());
  EXPECT_TRUE(third->open());
  // The total is full: the address holding three gives a place to another
  // address, not the one holding a single silent connection.
  open("127.0.0.3", true);
  EXPECT_TRUE(third->closedByHost());
  EXPECT_TRUE(other->open());
  EXPECT_TRUE(log.waitFor(" pending connections from 127.0.0.1 for newer ones", 5));
  EXPECT_EQ(log.count("refused "), 0u);
}

TEST_F(BeastListener, AWholeRequestWaitingOutlastsTricklersAndOneOnItsWayIsNotTakenForSilent) {
  WebSocketListenerOptions options;
  options.maxPendingPerAddress = 3;
  options.pendingFreshSeconds = 60;
  listen(options);
  std::vector<std::unique_ptr<RawClient>> held;
  auto open = [&](const char* bytes) {
    held.push_back(std::make_unique<RawClient>("127.0.0.1", listener->port()));
    if (bytes) ::send(held.back()->fd, bytes, std::strlen(bytes), MSG_NOSIGNAL);
    EXPECT_TRUE(waitUntil([&] { return accepted() == held.size(); }));
    return held.back().get();
  };
  // Not yet read (no connection here is started): a whole request waiting
  // counts as read, and a connection that has not spoken yet is not silent
  // while fresh.
  auto* requested = open("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  auto* early = open("G");
  auto* coming = open(nullptr);
  // The trickler that came first goes, not the one still on its way.
  open("G");
  EXPECT_TRUE(early->closedByHost());
  EXPECT_TRUE(coming->open());
  for (int i = 0; i < 5; ++i) open("G");
  EXPECT_TRUE(requested->open());
}

// The session server's part, played over a listener: a connection that
// says "hello" is authenticated and answered "welcome"; one that has not
// after `helloSeconds` is closed, as the server's hello time-out closes it.
// Ended connections are forgotten. State lives on `queue`.
class Greeter : public std::enable_shared_from_this<Greeter> {
 public:
  Greeter(tavrin::QueuePtr queue, double helloSeconds) : queue_(std::move(queue)), helloSeconds_(helloSeconds) {}

  void take(const std::shared_ptr<WebSocketConnection>& connection) {
    auto* key = connection.get();
    open_[key] = connection;
    std::weak_ptr<Greeter> weak = weak_from_this();
    auto forget = [weak, key] {
      if (auto self = weak.lock()) self->forget(key);
    };
    WebSocketEvents events;
    events.onMessage = [weak, key](std::vector<uint8_t> data, WebSocketOpcode) {
      auto self = weak.lock();
      if (!self) return;
      auto found = self->open_.find(key);
      if (found == self->open_.end() || self->greeted_.count(key)) return;
      if (std::string(data.begin(), data.end()) != "hello") return self->refuse(key);
      self->greeted_.insert(key);
      found->second->markAuthenticated();
      found->second->send({'w', 'e', 'l', 'c', 'o', 'm', 'e'}, WebSocketOpcode::text);
    };
    events.onCloseFrame = [forget](uint16_t) { forget(); };
    events.onFailed = [forget](const std::string&) { forget(); };
    events.onCancelled = forget;
    connection->start(queue_, events);
    queue_->postAfter(helloSeconds_, [weak, key] {
      auto self = weak.lock();
      if (self && self->open_.count(key) && !self->greeted_.count(key)) self->forget(key);
    });
  }
  // A wrong word: answered "wrong" and closed after a second, as a wrong
  // token is; meanwhile the connection holds a place.
  void refuse(WebSocketConnection* key) {
    if (!refused_.insert(key).second) return;
    open_[key]->markRefused();
    queue_->postAfter(1.0, [weak = weak_from_this(), key] {
      auto self = weak.lock();
      if (!self) return;
      self->refused_.erase(key);
      auto found = self->open_.find(key);
      if (found == self->open_.end()) return;
      found->second->send({'w', 'r', 'o', 'n', 'g'}, WebSocketOpcode::text);
      self->forget(key);
    });
  }
  // Connections that have not said hello. Queue.
  size_t pending() const { return open_.size() - greeted_.size(); }
  void closeAll() {
    for (auto& [key, connection] : open_) connection->cancel();
    open_.clear();
    greeted_.clear();
  }

 private:
  void forget(WebSocketConnection* key) {
    auto found = open_.find(key);
    if (found == open_.end()) return;
    found->second->cancel();
    open_.erase(found);
    greeted_.erase(key);
  }

  tavrin::QueuePtr queue_;
  double helloSeconds_;
  std::map<WebSocketConnection*, std::shared_ptr<WebSocketConnection>> open_;
  std::set<WebSocketConnection*> greeted_;
  std::set<WebSocketConnection*> refused_;
};

// One attempt of a device from `from`: the upgrade, "hello", and the answer.
bool welcomed(const std::string& from, uint16_t port) {
  tavrin::test::Device device;
  if (!device.connect("127.0.0.1", port, from)) return false;
  boost::beast::error_code ec;
  device.ws.text(true);
  device.ws.write(boost::asio::buffer(std::string("hello")), ec);
  if (ec) return false;
  const auto answer = device.read();
  return std::holds_alternative<std::string>(answer) && std::get<std::string>(answer) == "welcome";
}

TEST_F(BeastListener, ADeviceGetsInWhileSilentConnectionsThatReopenHoldEveryPlace) {
  const std::vector<std::string> eight = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                          "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};
  struct Case {
    const char* flood;
    std::vector<std::string> addresses;
    std::string device;
  };
  const Case cases[] = {
      {"8 from the device's own address", {"127.0.0.1"}, "127.0.0.1"},
      {"8 from each of 8 addresses (the total), the device from one of them", eight, "127.0.0.5"},
      {"8 from each of 8 addresses (the total), the device from a ninth", eight, "127.0.0.10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flood);
    // A hello time-out of a second: the flood's connections are closed and
    // reopened all the time, not only when a newcomer needs room.
    auto greeter = std::make_shared<Greeter>(queue, 1.0);
    auto gate = std::get<std::shared_ptr<WebSocketListener>>(
        BeastNetwork(pool).listen("127.0.0.1", 0, WebSocketListenerOptions{}));
    gate->start(
        queue, [greeter](std::shared_ptr<WebSocketConnection> connection) { greeter->take(connection); },
        [](const std::string&) {});
    {
      tavrin::test::SilentFlood flood(gate->port(), c.addresses, 8);
      ASSERT_TRUE(
          waitUntil([&] { return tavrin::test::runOn(*queue, [&] { return greeter->pending(); }) == flood.size(); }));
      const auto seconds = tavrin::test::secondsToGetIn([&] { return welcomed(c.device, gate->port()); });
      EXPECT_TRUE(seconds);
      std::cout << "[ flood    ] " << c.flood << ": the device got in after "
                << (seconds ? std::to_string(*seconds * 1000) + " ms" : std::string("more than 10 s")) << " ("
                << flood.reopened() << " reopenings)" << std::endl;
      // The flood holds its places again.
      EXPECT_TRUE(
          waitUntil([&] { return tavrin::test::runOn(*queue, [&] { return greeter->pending(); }) == flood.size(); }));
    }
    gate->cancel();
    tavrin::test::runOn(*queue, [&] { greeter->closeAll(); });
  }
}

TEST_F(BeastListener, ADeviceGetsInWhileStrangersTrickleBytesOrGuessWrongWords) {
  const std::vector<std::string> eight = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                          "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};
  using Kind = tavrin::test::FrontDoorFlood::Kind;
  struct Case {
    const char* flood;
    Kind kind;
    std::vector<std::string> addresses;
    std::string device;
  };
  const Case cases[] = {
      {"8 trickling from the device's own address", Kind::trickle, {"127.0.0.1"}, "127.0.0.1"},
      {"8 trickling from each of 8 addresses, the device from a ninth", Kind::trickle, eight, "127.0.0.10"},
      {"8 guessing from the device's own address", Kind::guess, {"127.0.0.1"}, "127.0.0.1"},
      {"8 guessing from each of 8 addresses, the device from a ninth", Kind::guess, eight, "127.0.0.10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flood);
    auto greeter = std::make_shared<Greeter>(queue, 10.0);
    auto gate = std::get<std::shared_ptr<WebSocketListener>>(
        BeastNetwork(pool).listen("127.0.0.1", 0, WebSocketListenerOptions{}));
    gate->start(
        queue, [greeter](std::shared_ptr<WebSocketConnection> connection) { greeter->take(connection); },
        [](const std::string&) {});
    log.clear();
    {
      tavrin::test::FrontDoorFlood flood({c.kind, gate->port(), c.addresses, 8, 4.5, "guess"});
      ASSERT_TRUE(waitUntil([&] { return flood.attempts() >= 8 * c.addresses.size(); }));
      // Each miss says where the device lost its time.
      std::string misses;
      const int in = tavrin::test::attemptsThatGotIn([&] {
        const auto start = std::chrono::steady_clock::now();
        tavrin::test::TimedClient device;
        const bool got =
            device.open(c.device, gate->port(), 2) && device.ask("hello") == std::optional<std::string>("welcome");
        if (!got)
          misses += "; " + device.failure + " after " +
                    std::to_string(
                        int(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000)) +
                    " ms";
        return got;
      });
      std::cout << "[ flood    ] " << c.flood << ": the device got in " << in << " of 10 (" << flood.attempts()
                << " flood attempts" << misses << ")" << std::endl;
      EXPECT_GE(in, 9);
    }
    // A device that came alone is never the one the log blames.
    if (c.device != "127.0.0.1") {
      EXPECT_FALSE(log.waitFor("pending connections from " + c.device + ":", 1.5));
    }
    gate->cancel();
    tavrin::test::runOn(*queue, [&] { greeter->closeAll(); });
  }
}

TEST_F(BeastListener, RunningOutOfDescriptorsIsToldAndAcceptingGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime opens a pipe of its own to check memory before it
  // reads a type: with every descriptor taken it reports a bad type where
  // there is none.
  GTEST_SKIP() << "needs descriptors the sanitizer runtime takes for itself";
#endif
  listen({}, false);
  startAccepting();
  // A client socket made first, then every descriptor below a low limit
  // taken, so that only the listener's accept runs out.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  const int highest = ::fcntl(null, F_DUPFD_CLOEXEC, 0);
  ::close(highest);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(highest + 16);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const int clientFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::vector<int> filler;
  for (int fd; (fd = ::fcntl(null, F_DUPFD_CLOEXEC, 0)) >= 0;) filler.push_back(fd);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(listener->port());
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  EXPECT_EQ(::connect(clientFd, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
  EXPECT_TRUE(log.waitFor("could not accept on 127.0.0.1: ", 5));
  EXPECT_EQ(accepted(), 0u);
  for (int fd : filler) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(waitUntil([&] { return accepted() == 1; }));
  EXPECT_EQ(log.count("could not accept on "), 1u);
  ::close(clientFd);
  ::close(null);
}

TEST_F(BeastListener, AFastSendersMessagesComeInOrderWithBoundedReadAheadAndNoneAfterACancel) {
  tavrin::test::Device device;
  std::future<bool> connected;
  const auto c = acceptDevice(device, connected);
  ASSERT_TRUE(c);
  std::mutex gate;
  std::condition_variable opened;
  bool held = true;
  std::atomic<size_t> arrived{0};
  std::atomic<size_t> handled{0};
  std::atomic<bool> cancelled{false};
  std::vector<int> order;  // the queue's
  WebSocketEvents events;
  events.onArrival = [&](const std::vector<uint8_t>&, WebSocketOpcode) { ++arrived; };
  events.onMessage = [&](std::vector<uint8_t> data, WebSocketOpcode) {
    order.push_back(std::stoi(std::string(data.begin(), data.end())));
    if (order.back() == 10100) c->cancel();
    ++handled;
    // A consumer that is slow for a while.
    std::unique_lock lock(gate);
    opened.wait(lock, [&] { return !held; });
  };
  events.onCancelled = [&] { cancelled = true; };
  c->start(queue, events);
  ASSERT_TRUE(connected.get());
  // The handler lets go however the test ends.
  auto release = [&] {
    {
      std::lock_guard lock(gate);
      held = false;
    }
    opened.notify_all();
  };
  std::shared_ptr<void> releaseAtEnd(nullptr, [&](void*) { release(); });
  auto numbers = [](int from, int to) {
    std::vector<std::string> texts;
    for (int i = from; i < to; ++i) texts.push_back(std::to_string(i));
    return texts;
  };

  // While the first message is being handled, the rest waits in the
  // socket, but for a bounded batch read ahead.
  ASSERT_TRUE(device.sendTextsAtOnce(numbers(0, 10000)));
  ASSERT_TRUE(waitUntil([&] { return arrived == 1 + readAheadMessages; }));
  EXPECT_EQ(handled, 1u);
  EXPECT_EQ(arrived, 1 + readAheadMessages);
  release();
  ASSERT_TRUE(waitUntil([&] { return handled == 10000; }));
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);

  // The message that cancels is the last one handed over, even from the
  // middle of a batch.
  ASSERT_TRUE(device.sendTextsAtOnce(numbers(10000, 11000)));
  ASSERT_TRUE(waitUntil([&] { return cancelled.load(); }));
  EXPECT_EQ(handled, 10101u);
  EXPECT_EQ(order.back(), 10100);
}

TEST_F(BeastListener, ABurstOfMessagesGoesOutWholeAndInOrderWithTheStreamsOwnFramesBetween) {
  tavrin::test::Device device;
  std::future<bool> connected;
  const auto c = acceptDevice(device, connected);
  ASSERT_TRUE(c);
  // The host has read the device's pings (and put their pongs in line)
  // once it has the message that follows them.
  std::atomic<bool> pingsRead{false};
  WebSocketEvents events;
  events.onMessage = [&](std::vector<uint8_t> data, WebSocketOpcode) {
    if (std::string(data.begin(), data.end()) == "pings sent") pingsRead = true;
  };
  c->start(queue, events);
  ASSERT_TRUE(connected.get());

  // Every length where a frame's head changes form, as text and binary, a
  // few megabytes in all: the device does not read at first, so writes
  // wait on a full socket while its pings come in, and the pongs must fall
  // between whole frames.
  const std::vector<size_t> lengths = {0, 1, 125, 126, 127, 1000, 65535, 65536, 70000};
  constexpr size_t count = 360;
  auto payload = [&](size_t i) {
    std::vector<uint8_t> data(lengths[i % lengths.size()]);
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>('a' + (i + k) % 26);
    return data;
  };
  auto opcode = [](size_t i) { return (i / 9) % 2 ? WebSocketOpcode::binary : WebSocketOpcode::text; };
  std::atomic<size_t> taken{0};
  std::atomic<bool> inOrder{true};
  for (size_t i = 0; i < count; ++i) {
    c->send(payload(i), opcode(i), [&, i](bool ok) {
      if (!ok || taken++ != i) inOrder = false;
    });
  }
  constexpr int pings = 20;
  for (int i = 0; i < pings; ++i) device.ws.ping("p");
  device.sendText("pings sent");
  int pongs = 0;
  device.ws.control_callback([&](boost::beast::websocket::frame_type kind, boost::beast::string_view) {
    if (kind == boost::beast::websocket::frame_type::pong) ++pongs;
  });
  device.ws.read_message_max(1 << 20);
  for (size_t i = 0; i < count; ++i) {
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    device.ws.read(buffer, ec);
    ASSERT_FALSE(ec) << "message " << i << ": " << ec.message();
    ASSERT_EQ(device.ws.got_binary(), opcode(i) == WebSocketOpcode::binary) << "message " << i;
    const auto* bytes = static_cast<const uint8_t*>(buffer.data().data());
    ASSERT_EQ(std::vector<uint8_t>(bytes, bytes + buffer.size()), payload(i)) << "message " << i;
  }
  // A last message, so the pongs written after the burst are read too.
  ASSERT_TRUE(waitUntil([&] { return pingsRead.load(); }));
  c->send({'e', 'n', 'd'}, WebSocketOpcode::text);
  const auto last = device.read();
  ASSERT_TRUE(std::holds_alternative<std::string>(last));
  EXPECT_EQ(std::get<std::string>(last), "end");
  EXPECT_EQ(pongs, pings);
  EXPECT_TRUE(waitUntil([&] { return taken == count; }));
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(waitUntil([&] { return c->unsentBytes() == 0; }));
}

}  // namespace beast_listener_test
}  // namespace platform::linux
