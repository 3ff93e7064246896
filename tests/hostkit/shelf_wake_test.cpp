#include "hostkit/links/shelf_service.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/client_message.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "core/server_message.h"
#include "core/weak_call.h"
#include "hostkit/links/vault_peer_store.h"
#include "hostkit/session/admission.h"
#include "hostkit/session/device_session.h"
#include "platform/fake/keychain.h"
#include "platform/fake/web_socket.h"
#include "tests/support/recording_services.h"

namespace qel {
namespace shelf_wake_test {

using tavrin::ClientMessage;
using tavrin::ServerMessage;
using tavrin::WakeRefusal;

constexpr const char* token = "abcdefghijklmnopqrstuvwxyz012345";
const std::string mac = "aa:bb:cc:dd:ee:0f";

// The server on manual queues with the shelf service, a recording wake
// sender and the wake setting in the test's hands.
class ShelfWakeTest : public ::testing::Test {
 protected:
  ShelfWakeTest() {
    RemoteServer::Setup setup;
    setup.tailscaleAddress = [] { return std::optional<std::string>("100.64.0.1"); };
    server = RemoteServer::make({queue, main, std::make_shared<tavrin::ManualClock>(timeline), network, nullptr},
                                std::move(setup));
    service = ShelfService::make({.server = server,
                                  .thumbQueue = wakeQueue,
                                  .fileQueue = wakeQueue,
                                  .pictureQueue = wakeQueue,
                                  .wakeQueue = wakeQueue,
                                  .freeBytes = {},
                                  .shelf = {},
                                  .peerStore = peers,
                                  .linkID = "0123456789abcdef0123456789abcdef",
                                  .hostName = {},
                                  .onPeerAsk = [this](const std::string&, const std::string&,
                                                      std::function<void(bool)> answer) { answer(share); },
                                  .wake = wake,
                                  .wakeAllowed = [this] { return allowed; }});
    session = DeviceSession::make({server, nullptr, nullptr, {}, nullptr, nullptr, nullptr, {}, {}});
    admission = Admission::make({server, [] { return std::optional<std::string>(token); }, peers,
                                 tavrin::weakly(session, &DeviceSession::admit),
                                 tavrin::weakly(service, &ShelfService::admit)});
    server->start();
    timeline->runDue();
  }
  ~ShelfWakeTest() override {
    queue->post([this] { server->stop(); });
    timeline->runDue();
  }

  using Client = std::shared_ptr<platform::fake::WebSocketConnection>;
  Client connect() {
    auto client = network->connect("100.64.0.1", "100.64.0.2");
    client->start(queue, {});
    timeline->runDue();
    return client;
  }
  void say(const Client& client, const ClientMessage& message) {
    const auto text = *message.encode();
    client->send(std::vector<uint8_t>(text.begin(), text.end()), platform::WebSocketOpcode::text);
    settle();
  }
  // Everything due, wake requests and their answers included.
  void settle() {
    timeline->runDue();
    wakeQueue->runDue();
    timeline->runDue();
  }
  // The device's shelf connection, opened with the token.
  Client shelf() {
    auto client = connect();
    say(client, ClientMessage::ShelfHello{token});
    return client;
  }
  std::vector<ServerMessage> answers(const Client& client) {
    std::vector<ServerMessage> messages;
    for (const auto& message : client->received())
      // The peer list comes first on every device's shelf connection.
      if (auto decoded = ServerMessage::decode(std::string(message.data.begin(), message.data.end()));
          decoded && !decoded->as<ServerMessage::ShelfPeers>())
        messages.push_back(*decoded);
    return messages;
  }

  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("tavrin.server", timeline);
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  // Wake requests run only when the test lets them.
  std::shared_ptr<tavrin::ManualQueue> wakeQueue = tavrin::ManualQueue::make("tavrin.wake");
  std::shared_ptr<platform::fake::WebSocketNetwork> network = std::make_shared<platform::fake::WebSocketNetwork>();
  std::shared_ptr<tavrin::test::RecordingWake> wake = std::make_shared<tavrin::test::RecordingWake>();
  bool allowed = true;
  bool share = true;
  std::shared_ptr<VaultPeerStore> peers = std::make_shared<VaultPeerStore>(
      std::make_shared<KeychainPeerVault>(std::make_shared<platform::fake::Keychain>()),
      std::make_shared<tavrin::ManualClock>(timeline));
  std::shared_ptr<RemoteServer> server;
  std::shared_ptr<ShelfService> service;
  std::shared_ptr<DeviceSession> session;
  std::shared_ptr<Admission> admission;
  tavrin::LogCapture log;
};

TEST_F(ShelfWakeTest, TheTokenOpensTheDevicesShelfConnection) {
  auto client = shelf();
  EXPECT_EQ(server->shelfCount(), 1u);
  EXPECT_EQ(server->pendingCount(), 0u);
  EXPECT_TRUE(log.contains("shelf connected: 100.64.0.2 (1 open)"));

  auto stranger = connect();
  say(stranger, ClientMessage::ShelfHello{std::string(32, 'x')});
  EXPECT_EQ(server->shelfCount(), 1u);
  EXPECT_TRUE(log.contains("auth failed from 100.64.0.2"));
}

TEST_F(ShelfWakeTest, AShareQuestionAnsweredYesGivesAPassThatLetsTheOtherVeruIn) {
  const std::string veru = "fedcba9876543210fedcba9876543210";
  for (const bool yes : {false, true}) {
    share = yes;
    auto device = shelf();
    say(device, ClientMessage::ShelfPeerAsk{veru, "Studio"});
    const auto messages = answers(device);
    ASSERT_FALSE(messages.empty());
    const auto* given = messages.back().as<ServerMessage::ShelfPeerPass>();
    ASSERT_TRUE(given);
    EXPECT_EQ(given->id, veru);
    EXPECT_EQ(given->pass.has_value(), yes);
    if (!yes) continue;
    auto other = connect();
    say(other, ClientMessage::ShelfHello{*given->pass});
    EXPECT_TRUE(log.contains("(another Veru)"));
    EXPECT_EQ(server->shelfCount(), 3u);
  }
}

TEST_F(ShelfWakeTest, WakeRequestsAreAnsweredWithTheOutcome) {
  struct Case {
    const char* what;
    bool allowed;
    std::optional<WakeRefusal> outcome;
    std::optional<std::string> reason;
    size_t sent;
    const char* line;
  };
  const Case cases[] = {
      {"sent", true, std::nullopt, std::nullopt, 1, "wake: sent"},
      {"refused by the system", true, WakeRefusal::denied, "denied", 1, "wake: denied"},
      {"no network", true, WakeRefusal::noNetwork, "noNetwork", 1, "wake: noNetwork"},
      {"turned off", false, std::nullopt, "notAllowed", 0, "wake: notAllowed"},
  };
  for (const auto& c : cases) {
    // Past the wake limit of the one machine woken again and again.
    timeline->advance(10);
    auto client = shelf();
    allowed = c.allowed;
    wake->answer = c.outcome;
    wake->sent.clear();
    log.clear();
    say(client, ClientMessage::ShelfWake{mac});
    EXPECT_EQ(wake->sent.size(), c.sent) << c.what;
    EXPECT_TRUE(log.contains(c.line)) << c.what;
    const auto received = answers(client);
    ASSERT_EQ(received.size(), 1u) << c.what;
    EXPECT_EQ(*received[0].as<ServerMessage::ShelfWoke>(), (tavrin::server_messages::ShelfWoke{mac, c.reason}))
        << c.what;
  }
}

TEST_F(ShelfWakeTest, NoAnswerOnAConnectionThatClosedMeanwhile) {
  auto client = shelf();
  const auto text = *ClientMessage(ClientMessage::ShelfWake{mac}).encode();
  client->send(std::vector<uint8_t>(text.begin(), text.end()), platform::WebSocketOpcode::text);
  timeline->runDue();
  client->breakConnection();
  settle();
  EXPECT_EQ(wake->sent.size(), 1u);
  EXPECT_TRUE(answers(client).empty());
}

TEST_F(ShelfWakeTest, OnlyTheShelfConnectionWakesAndAFloodIsBounded) {
  // The main connection has no wake requests.
  auto device = connect();
  tavrin::ClientHello hello;
  hello.token = token;
  say(device, ClientMessage::Hello{hello});
  say(device, ClientMessage::ShelfWake{mac});
  EXPECT_TRUE(wake->sent.empty());

  // A bad address is dropped by validation.
  auto client = shelf();
  say(client, ClientMessage::ShelfWake{"AA:BB:CC:DD:EE:0F"});
  EXPECT_TRUE(wake->sent.empty());

  // Requests faster than they are sent wait in a bounded line; the rest
  // are dropped unanswered.
  const auto text = *ClientMessage(ClientMessage::ShelfWake{mac}).encode();
  for (int i = 0; i < WakeRequests::maxWaiting + 5; ++i)
    client->send(std::vector<uint8_t>(text.begin(), text.end()), platform::WebSocketOpcode::text);
  settle();
  EXPECT_EQ(answers(client).size(), size_t(WakeRequests::maxWaiting));
  EXPECT_TRUE(log.contains("wake: too many requests waiting, one dropped"));
}

TEST_F(ShelfWakeTest, WakePacketsGoOutAtALimitedRatePerMachineAndInAllTheRestRefused) {
  auto client = shelf();
  const auto wakeOnce = [&](const std::string& address) {
    const auto text = *ClientMessage(ClientMessage::ShelfWake{address}).encode();
    client->send(std::vector<uint8_t>(text.begin(), text.end()), platform::WebSocketOpcode::text);
    settle();
  };
  // One machine asked for ten times a second for ten seconds: two at once,
  // then one every five seconds.
  for (int i = 0; i < 100; ++i) {
    wakeOnce(mac);
    timeline->advance(0.1);
  }
  EXPECT_GE(wake->sent.size(), 2u + 1u);
  EXPECT_LE(wake->sent.size(), 2u + 2u);
  size_t refused = 0;
  for (const auto& answer : answers(client))
    if (const auto* woke = answer.as<ServerMessage::ShelfWoke>(); woke && woke->reason == "noNetwork") ++refused;
  EXPECT_EQ(refused, 100u - wake->sent.size());

  // Many machines at once: eight, then two a second in all.
  timeline->advance(60);
  wake->sent.clear();
  log.clear();
  for (int i = 0; i < 300; ++i) {
    char address[18];
    std::snprintf(address, sizeof address, "02:00:00:00:%02x:%02x", i / 256, i % 256);
    wakeOnce(address);
    timeline->advance(0.01);
  }
  EXPECT_GE(wake->sent.size(), 8u + 5u);
  EXPECT_LE(wake->sent.size(), 8u + 6u);
  // The flood's lines are collapsed, with counts.
  EXPECT_LT(log.lines().size(), 30u);
  EXPECT_TRUE(log.contains("more wake requests)"));
}

}  // namespace shelf_wake_test
}  // namespace qel
