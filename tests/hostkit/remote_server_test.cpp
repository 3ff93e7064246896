#include "hostkit/session/remote_server.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/fake/web_socket.h"
#include "tests/support/function_events.h"
#include "tests/support/recording_services.h"

namespace qel {
namespace remote_server_test {

using platform::WebSocketOpcode;
using FakeConnection = platform::fake::WebSocketConnection;
using Bytes = std::vector<uint8_t>;

// A server on manual queues and the in-memory network, with a scripted
// Tailscale address.
struct ServerFixture : ::testing::Test {
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("tavrin.server", timeline);
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  std::shared_ptr<platform::fake::WebSocketNetwork> network = std::make_shared<platform::fake::WebSocketNetwork>();
  std::optional<std::string> address = "100.64.0.1";
  std::shared_ptr<RemoteServer> server;
  tavrin::LogCapture log;
  std::vector<std::string> routed;
  std::shared_ptr<tavrin::test::FunctionEvents> events = std::make_shared<tavrin::test::FunctionEvents>();

  void SetUp() override {
    RemoteServer::Setup setup;
    setup.tailscaleAddress = [this] { return address; };
    server = RemoteServer::make({queue, main, std::make_shared<tavrin::ManualClock>(timeline), network, events},
                                std::move(setup));
    auto note = [this](const char* route) {
      return [this, route](const std::shared_ptr<Peer>& peer, const Bytes& data) {
        routed.push_back(std::string(route) + " " + peer->host() + " " + std::string(data.begin(), data.end()));
      };
    };
    server->route(RemoteServer::Route::authenticate, note("auth"));
    server->route(RemoteServer::Route::deviceMessage, note("device"));
    server->route(RemoteServer::Route::shelfMessage, note("shelf"));
    server->route(RemoteServer::Route::filePiece, note("file"));
    server->route(RemoteServer::Route::shelfPicture, note("shelfPicture"));
    events->onClipboardPicture = [this](const Bytes&, tavrin::ClipImageFormat, const std::string&) {
      routed.push_back("clipboardPicture");
    };
  }
  void TearDown() override {
    // stop() waits for the server queue unless it runs there already.
    queue->post([this] { server->stop(); });
    queue->runDue();
    EXPECT_EQ(server->pendingCount(), 0u);
  }

  std::shared_ptr<FakeConnection> connect(const std::string& to, const std::string& from) {
    auto client = network->connect(to, from);
    if (client) client->start(queue, {});
    queue->runDue();
    return client;
  }
  std::optional<uint16_t> allowLocal(bool allowed) {
    std::optional<uint16_t> port;
    bool called = false;
    server->setLocalAllowed(allowed, [&](std::optional<uint16_t> p) {
      port = p;
      called = true;
    });
    queue->runDue();
    EXPECT_TRUE(called);
    return port;
  }
};

TEST_F(ServerFixture, AddressRefreshFollowsTheTailscaleAddress) {
  server->start();
  queue->runDue();
  EXPECT_EQ(network->history(), std::vector<std::string>{"listen 100.64.0.1"});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Tailscale address: 100.64.0.1"});
  // The same address again: no second listener, no log line.
  queue->advance(10);
  queue->advance(10);
  EXPECT_EQ(network->history().size(), 1u);
  EXPECT_EQ(log.lines().size(), 1u);
  // A new address: the old listener goes first.
  address = "100.64.0.2";
  queue->advance(10);
  EXPECT_EQ(network->history(),
            (std::vector<std::string>{"listen 100.64.0.1", "cancel 100.64.0.1", "listen 100.64.0.2"}));
  EXPECT_TRUE(log.contains("Tailscale address: 100.64.0.2"));
  EXPECT_EQ(server->ownAddress(), "100.64.0.2");
  // Lost: logged once, not at every refresh.
  address.reset();
  queue->advance(10);
  queue->advance(10);
  EXPECT_EQ(log.count("Tailscale address not found"), 1u);
  EXPECT_EQ(network->history().back(), "cancel 100.64.0.2");
  EXPECT_FALSE(server->ownAddress());
}

TEST_F(ServerFixture, FailedListenersAreMadeAgainAtTheNextRefresh) {
  network->failListen("100.64.0.1", "Cannot assign requested address");
  server->start();
  queue->runDue();
  EXPECT_TRUE(log.contains("could not listen on 100.64.0.1: Cannot assign requested address"));
  EXPECT_FALSE(network->listener("100.64.0.1"));
  network->failListen("100.64.0.1", std::nullopt);
  queue->advance(10);
  auto listener = network->listener("100.64.0.1");
  ASSERT_TRUE(listener);
  listener->fail("Network is down");
  queue->runDue();
  EXPECT_TRUE(log.contains("listener on 100.64.0.1 failed: Network is down"));
  EXPECT_FALSE(network->listener("100.64.0.1"));
  EXPECT_FALSE(server->listeningPort("100.64.0.1"));
  queue->advance(10);
  EXPECT_TRUE(network->listener("100.64.0.1"));
}

TEST_F(ServerFixture, LoopbackListenerOpensOnceAndClosesOnRequest) {
  const auto port = allowLocal(true);
  ASSERT_TRUE(port);
  EXPECT_EQ(allowLocal(true), port);  // the existing listener's port
  EXPECT_EQ(network->history(), std::vector<std::string>{"listen 127.0.0.1"});
  EXPECT_EQ(allowLocal(false), std::nullopt);
  EXPECT_EQ(allowLocal(false), std::nullopt);  // nothing to close, still answered
  EXPECT_EQ(network->history().back(), "cancel 127.0.0.1");
  network->failListen("127.0.0.1", "Address already in use");
  EXPECT_EQ(allowLocal(true), std::nullopt);
  EXPECT_TRUE(log.contains("could not listen on 127.0.0.1: Address already in use"));
}

TEST_F(ServerFixture, ALoopbackListenerThatCouldNotBeMadeIsTriedAgainEveryRefreshAndToldOncePerReason) {
  std::vector<std::string> told;
  server->onListen([&](const RemoteServer::ListenEvent& event) {
    static const char* kinds[] = {"listening", "failed", "dropped"};
    told.push_back(event.host + " " + kinds[int(event.kind)] + (event.error.empty() ? "" : " " + event.error));
  });
  network->failListen("127.0.0.1", "Address already in use");
  server->start();
  EXPECT_EQ(allowLocal(true), std::nullopt);
  queue->advance(20);
  EXPECT_EQ(log.count("could not listen on 127.0.0.1: Address already in use"), 1u);
  EXPECT_EQ(told, (std::vector<std::string>{"100.64.0.1 listening", "127.0.0.1 failed Address already in use"}));
  network->failListen("127.0.0.1", "Permission denied");
  queue->advance(10);
  EXPECT_TRUE(log.contains("could not listen on 127.0.0.1: Permission denied"));
  network->failListen("127.0.0.1", std::nullopt);
  queue->advance(10);
  EXPECT_TRUE(network->listener("127.0.0.1"));
  EXPECT_TRUE(log.contains("listening on 127.0.0.1 again"));
  EXPECT_EQ(told.back(), "127.0.0.1 listening");
  // Turned off, it is no longer wanted, nor tried again.
  EXPECT_EQ(allowLocal(false), std::nullopt);
  EXPECT_EQ(told.back(), "127.0.0.1 dropped");
  queue->advance(10);
  EXPECT_FALSE(network->listener("127.0.0.1"));
}

TEST_F(ServerFixture, AdmissionByAddress) {
  server->start();
  allowLocal(true);
  struct Case {
    std::string to, from;
    bool admitted;
  };
  for (const auto& c : {Case{"100.64.0.1", "100.100.1.2", true}, Case{"100.64.0.1", "192.168.1.10", false},
                        Case{"127.0.0.1", "127.0.0.1", true}, Case{"127.0.0.1", "::1", true},
                        Case{"127.0.0.1", "::ffff:127.0.0.1", true}, Case{"100.64.0.1", "100.64.0.1", true},
                        Case{"127.0.0.1", "127.0.0.2", false}, Case{"100.64.0.1", "fe80::1%en0", false}}) {
    const size_t before = server->pendingCount();
    auto client = connect(c.to, c.from);
    ASSERT_TRUE(client) << c.to;
    EXPECT_EQ(server->pendingCount() - before, c.admitted ? 1u : 0u) << c.from;
    EXPECT_EQ(client->ended(), !c.admitted) << c.from;
    if (!c.admitted) {
      EXPECT_TRUE(log.contains("rejected peer " + RemoteServer::text(c.from))) << c.from;
    }
  }
  // With local connections off, this machine's addresses are refused, its own Tailscale address too.
  allowLocal(false);
  connect("100.64.0.1", "100.64.0.1");
  EXPECT_TRUE(log.contains("rejected peer 100.64.0.1"));
}

TEST_F(ServerFixture, TurningLocalOffClosesLocalConnections) {
  server->start();
  allowLocal(true);
  auto local = connect("127.0.0.1", "127.0.0.1");
  auto self = connect("100.64.0.1", "100.64.0.1");
  auto device = connect("100.64.0.1", "100.90.0.5");
  EXPECT_EQ(server->pendingCount(), 3u);
  allowLocal(false);
  EXPECT_EQ(server->pendingCount(), 1u);
  EXPECT_TRUE(local->ended());
  EXPECT_TRUE(self->ended());
  EXPECT_FALSE(device->ended());
  EXPECT_TRUE(log.contains("local connections turned off, closing 127.0.0.1"));
}

TEST_F(ServerFixture, SilentConnectionIsClosedAtTheHelloTimeout) {
  server->start();
  queue->runDue();
  auto silent = connect("100.64.0.1", "100.90.0.5");
  auto talker = connect("100.64.0.1", "100.90.0.6");
  queue->advance(5);
  talker->send({'{', '}'}, WebSocketOpcode::text);
  queue->runDue();
  ASSERT_EQ(routed, std::vector<std::string>{"auth 100.90.0.6 {}"});
  std::shared_ptr<Peer> authed;
  server->route(RemoteServer::Route::authenticate,
                [&](const std::shared_ptr<Peer>& peer, const Bytes&) { authed = peer; });
  talker->send({'{', '}'}, WebSocketOpcode::text);
  queue->runDue();
  ASSERT_TRUE(authed);
  auto serverEnd = std::dynamic_pointer_cast<platform::fake::WebSocketConnection>(authed->connection());
  ASSERT_TRUE(serverEnd);
  EXPECT_FALSE(serverEnd->markedAuthenticated());
  server->activate(authed);
  // No longer a stranger for the listener's limits.
  EXPECT_TRUE(serverEnd->markedAuthenticated());
  queue->advance(4.9);
  EXPECT_FALSE(silent->ended());
  queue->advance(0.1);
  EXPECT_TRUE(silent->ended());
  EXPECT_FALSE(talker->ended());
  EXPECT_EQ(log.count("no hello from "), 1u);
  EXPECT_TRUE(log.contains("no hello from 100.90.0.5"));
  EXPECT_EQ(server->pendingCount(), 0u);
  EXPECT_EQ(server->active(), authed);
}

TEST_F(ServerFixture, SilentConnectionsAreSummedUpOnceASecond) {
  server->start();
  queue->runDue();
  std::vector<std::shared_ptr<FakeConnection>> silent;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 700; ++i)
      silent.push_back(connect("100.64.0.1", "100.90." + std::to_string(round) + "." + std::to_string(i % 250)));
    queue->advance(0.6);
  }
  queue->advance(11);
  for (const auto& connection : silent) EXPECT_TRUE(connection->ended());
  // The first at once; the rest of each second in one line.
  EXPECT_EQ(log.count("no hello from "), 3u);
  EXPECT_TRUE(log.contains("no hello from 100.90.0.0"));
  EXPECT_TRUE(log.contains("no hello from 100.90.1.199 (and 1398 more silent connections)"));
  EXPECT_TRUE(log.contains("no hello from 100.90.2.199 (and 699 more silent connections)"));
}

TEST_F(ServerFixture, ConnectionsThatEndLeaveNoWaitBehind) {
  server->start();
  queue->runDue();
  const size_t idle = timeline->pending();
  // However they end, nothing of theirs waits out the hello time-out.
  const std::vector<std::pair<const char*, std::function<void(FakeConnection&)>>> endings = {
      {"close frame", [](FakeConnection& c) { c.sendCloseFrame(1000); }},
      {"broken", [](FakeConnection& c) { c.breakConnection(); }},
      {"cancelled", [](FakeConnection& c) { c.cancel(); }},
  };
  for (const auto& [how, end] : endings) {
    for (int i = 0; i < 50; ++i) {
      auto client = connect("100.64.0.1", "100.90.0." + std::to_string(i));
      ASSERT_TRUE(client) << how;
      end(*client);
      queue->runDue();
    }
    EXPECT_EQ(server->pendingCount(), 0u) << how;
    EXPECT_EQ(timeline->pending(), idle) << how;
  }
  queue->advance(11);
  EXPECT_EQ(log.count("no hello from "), 0u);
}

TEST_F(ServerFixture, RoutingByFirstByteAndConnectionKind) {
  server->start();
  queue->runDue();
  auto connectPeer = [&](const std::string& from) {
    std::shared_ptr<Peer> peer;
    server->route(RemoteServer::Route::authenticate, [&](const std::shared_ptr<Peer>& p, const Bytes&) { peer = p; });
    auto client = connect("100.64.0.1", from);
    client->send({'{'}, WebSocketOpcode::text);
    queue->runDue();
    return std::make_pair(client, peer);
  };
  auto [activeClient, activePeer] = connectPeer("100.90.0.1");
  server->activate(activePeer);
  auto [oldClient, oldPeer] = connectPeer("100.90.0.2");
  oldPeer->state = Peer::State::device;  // a replaced device connection
  auto [shelfClient, shelfPeer] = connectPeer("100.90.0.3");
  shelfPeer->state = Peer::State::shelf;
  auto [veruClient, veruPeer] = connectPeer("100.90.0.4");
  veruPeer->state = Peer::State::shelf;
  veruPeer->passPeer = "0123456789abcdef0123456789abcdef";
  auto [pendingClient, pendingPeer] = connectPeer("100.90.0.5");
  server->route(RemoteServer::Route::authenticate, [&](const std::shared_ptr<Peer>& peer, const Bytes& data) {
    routed.push_back("auth " + peer->host() + " " + std::string(data.begin(), data.end()));
  });
  routed.clear();
  const std::string file(
      "\x05"
      "f",
      2);
  const auto piece = tavrin::ClipChunk{9, 0, 1, tavrin::ClipImageFormat::png, {'p'}}.encoded();
  const std::string picture(piece.begin(), piece.end());
  for (auto* client : {&activeClient, &oldClient, &shelfClient, &veruClient, &pendingClient})
    for (const auto& message : {file, picture, std::string("{}")})
      (*client)->send(Bytes(message.begin(), message.end()), WebSocketOpcode::binary);
  queue->advance(1);
  // The picture reaches the application on the main thread, after the rest.
  EXPECT_EQ(routed, (std::vector<std::string>{"device 100.90.0.1 {}",  //
                                              "file 100.90.0.3 " + file, "shelfPicture 100.90.0.3 " + picture,
                                              "shelf 100.90.0.3 {}",  //
                                              "shelf 100.90.0.4 {}",  //
                                              "auth 100.90.0.5 {}", "clipboardPicture"}));
  EXPECT_EQ(activePeer->lastHeard, timeline->now() - 1);
}

TEST_F(ServerFixture, ClosedPeersLeaveEveryList) {
  server->start();
  queue->runDue();
  std::vector<std::pair<std::string, bool>> departures;
  server->onPeerClosed(
      [&](const std::shared_ptr<Peer>& peer) { departures.emplace_back(peer->host(), peer->leftOnPurpose()); });
  auto leaving = connect("100.64.0.1", "100.90.0.1");
  auto lost = connect("100.64.0.1", "100.90.0.2");
  leaving->sendCloseFrame(1000);
  lost->breakConnection();
  queue->runDue();
  EXPECT_EQ(server->pendingCount(), 0u);
  EXPECT_EQ(departures, (std::vector<std::pair<std::string, bool>>{{"100.90.0.1", true}, {"100.90.0.2", false}}));
}

TEST_F(ServerFixture, ClipboardPictureFromTheActiveDevice) {
  server->start();
  queue->runDue();
  std::shared_ptr<Peer> peer;
  server->route(RemoteServer::Route::authenticate,
                [&](const std::shared_ptr<Peer>& p, const Bytes&) { server->activate(p); });
  auto device = connect("100.64.0.1", "100.90.0.1");
  device->send({'{', '}'}, WebSocketOpcode::text);
  queue->runDue();
  std::vector<std::tuple<size_t, tavrin::ClipImageFormat, std::string>> pictures;
  events->onClipboardPicture = [&](const Bytes& data, tavrin::ClipImageFormat format, const std::string& name) {
    EXPECT_TRUE(main->isCurrent());
    pictures.emplace_back(data.size(), format, name);
  };
  const Bytes jpeg(70000, 0xAB);
  const auto pieces = tavrin::ClipImage::chunks(jpeg, tavrin::ClipImageFormat::jpeg, 3);
  ASSERT_EQ(pieces.size(), 3u);
  device->send({tavrin::ClipChunk::tag, 1, 2}, WebSocketOpcode::binary);  // does not decode: dropped
  for (const auto& piece : pieces) {
    EXPECT_TRUE(pictures.empty());
    device->send(piece.encoded(), WebSocketOpcode::binary);
    queue->runDue();
  }
  EXPECT_EQ(pictures, (std::vector<std::tuple<size_t, tavrin::ClipImageFormat, std::string>>{
                          {70000, tavrin::ClipImageFormat::jpeg, "iPhone"}}));
  EXPECT_EQ(log.count("clipboard image from phone: 68KB"), 1u);
}

TEST(RemoteServerText, NormalisesPeerAddresses) {
  EXPECT_EQ(RemoteServer::text("::ffff:100.64.0.9"), "100.64.0.9");
  EXPECT_EQ(RemoteServer::text("fe80::1%en0"), "fe80::1");
  EXPECT_EQ(RemoteServer::text("::ffff:127.0.0.1%lo"), "127.0.0.1");
  EXPECT_EQ(RemoteServer::text("100.64.0.9"), "100.64.0.9");
  EXPECT_EQ(RemoteServer::text("::1"), "::1");
}

TEST(RemoteServerUpgrade, AnyOriginHeaderIsRefused) {
  EXPECT_TRUE(RemoteServer::acceptsUpgrade({"Host", "Upgrade", "Connection", "Sec-WebSocket-Key"}));
  for (const char* origin : {"Origin", "origin", "ORIGIN", "oRiGiN"})
    EXPECT_FALSE(RemoteServer::acceptsUpgrade({"Host", origin})) << origin;
  EXPECT_TRUE(RemoteServer::acceptsUpgrade({"Origins", "X-Origin"}));
}

TEST(RemoteServerStatus, DisplayName) {
  using Status = RemoteServer::Status;
  struct Case {
    std::optional<std::string> in, out;
  };
  for (const auto& c :
       {Case{std::nullopt, std::nullopt}, Case{"  Ai\a's iPhone \t", "Ai's iPhone"}, Case{"   ", std::nullopt},
        Case{"\a\n", std::nullopt}, Case{"two\nlines", "twolines"}, Case{"\u3000Kei\u3000", "Kei"},
        Case{std::string(50, 'x'), std::string(40, 'x')}, Case{"zero\u200bwidth", "zerowidth"}}) {
    EXPECT_EQ(Status::displayName(c.in), c.out) << c.in.value_or("(none)");
  }
  // Forty user-perceived characters, not bytes.
  std::string flags;
  for (int i = 0; i < 45; ++i) flags += "\U0001F1EF\U0001F1F5";
  EXPECT_EQ(Status::displayName(flags)->size(), 40u * 8);
  const Status plain{Status::Connected{"100.64.0.2", std::nullopt}};
  const Status named{Status::Connected{"100.64.0.2", "a"}};
  EXPECT_EQ(plain, (Status{Status::Connected{"100.64.0.2", std::nullopt}}));
  EXPECT_NE(plain, named);
  EXPECT_NE(plain, Status{Status::Waiting{}});
}

}  // namespace remote_server_test
}  // namespace qel
