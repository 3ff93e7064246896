#include "hostkit/links/peer_sharing.h"

#include <gtest/gtest.h>

#include <iostream>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/links/vault_peer_store.h"
#include "platform/fake/keychain.h"
#include "platform/fake/web_socket.h"

namespace qel {
namespace peer_sharing_test {

using Bytes = std::vector<uint8_t>;

const std::string ownID = "0123456789abcdef0123456789abcdef";
const std::string otherID = "fedcba9876543210fedcba9876543210";

// A server on manual queues with a real peer store over an in-memory
// keychain, and one device shelf connection to ask on.
struct PeerSharingTest : ::testing::Test {
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("tavrin.server", timeline);
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  std::shared_ptr<platform::fake::WebSocketNetwork> network = std::make_shared<platform::fake::WebSocketNetwork>();
  std::shared_ptr<tavrin::ManualClock> clock = std::make_shared<tavrin::ManualClock>(timeline);
  std::shared_ptr<VaultPeerStore> peers = std::make_shared<VaultPeerStore>(
      std::make_shared<KeychainPeerVault>(std::make_shared<platform::fake::Keychain>()), clock);
  // The questions the user was asked, with their pending answers.
  std::vector<std::pair<std::string, std::function<void(bool)>>> questions;
  std::shared_ptr<RemoteServer> server;
  std::shared_ptr<PeerSharing> sharing;
  std::shared_ptr<platform::fake::WebSocketConnection> device;
  std::shared_ptr<Peer> connection;
  tavrin::LogCapture log;

  void start(bool canAsk = true, std::optional<std::string> linkID = ownID) {
    RemoteServer::Setup setup;
    setup.tailscaleAddress = [] { return std::optional<std::string>("100.64.0.1"); };
    PeerSharing::Setup sharingSetup{peers, std::move(linkID), {}};
    if (canAsk) {
      sharingSetup.ask = [this](const std::string& id, const std::string& name, std::function<void(bool)> answer) {
        EXPECT_TRUE(main->isCurrent());
        questions.emplace_back(id + " " + name, std::move(answer));
      };
    }
    server = RemoteServer::make({queue, main, clock, network}, std::move(setup));
    server->route(RemoteServer::Route::authenticate, [this](const std::shared_ptr<Peer>& peer, const Bytes&) {
      peer->authenticate(Peer::State::shelf);
      connection = peer;
    });
    sharing = PeerSharing::make(server, std::move(sharingSetup));
    server->start();
    queue->runDue();
    device = network->connect("100.64.0.1", "100.90.0.7");
    device->start(queue, {});
    device->send({'{', '}'}, platform::WebSocketOpcode::text);
    queue->runDue();
    ASSERT_TRUE(connection);
  }
  void TearDown() override {
    if (!server) return;
    queue->post([this] { server->stop(); });
    queue->runDue();
  }
  void ask(const std::string& id) {
    queue->post([this, id] { sharing->ask(connection, id, "Studio"); });
    queue->runDue();
  }
  // The texts the device received.
  std::vector<std::string> received() const {
    std::vector<std::string> texts;
    for (const auto& message : device->received()) texts.emplace_back(message.data.begin(), message.data.end());
    return texts;
  }
  std::string pass() const {
    const auto texts = received();
    if (texts.empty()) return {};
    const auto from = texts.back().find("\"pass\":\"");
    return from == std::string::npos ? std::string() : texts.back().substr(from + 8, 32);
  }
};

TEST_F(PeerSharingTest, YesIssuesAPassThatOpensTheShelf) {
  start();
  ask(otherID);
  EXPECT_TRUE(received().empty());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].first, otherID + " Studio");
  EXPECT_TRUE(log.contains("phone asks to share with another Veru"));
  // The answer may come from any thread, later; only the first counts.
  questions[0].second(true);
  questions[0].second(false);
  queue->runDue();
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].find(R"({"shelfPeerPass":{"id":")" + otherID + R"(","pass":")"), 0u) << received()[0];
  EXPECT_EQ(peers->peerID(pass()), otherID);
  EXPECT_TRUE(log.contains("share with another Veru: yes"));
}

TEST_F(PeerSharingTest, NoOrNobodyToAskGivesNoPass) {
  for (const bool canAsk : {true, false}) {
    SCOPED_TRACE(canAsk);
    questions.clear();
    start(canAsk);
    ask(otherID);
    if (canAsk) {
      ASSERT_EQ(questions.size(), 1u);
      questions[0].second(false);
    }
    queue->runDue();
    EXPECT_EQ(received(), std::vector<std::string>{R"({"shelfPeerPass":{"id":")" + otherID + R"("}})"});
    EXPECT_TRUE(log.contains("share with another Veru: no"));
    TearDown();
    connection.reset();
  }
}

TEST_F(PeerSharingTest, ItsOwnIdOrNoneIsAnsweredAtOnceWithoutAsking) {
  start();
  ask(ownID);
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(received(), std::vector<std::string>{R"({"shelfPeerPass":{"id":")" + ownID + R"("}})"});
  TearDown();
  connection.reset();
  start(true, std::nullopt);
  ask(otherID);
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(received(), std::vector<std::string>{R"({"shelfPeerPass":{"id":")" + otherID + R"("}})"});
}

// A device that asks thousands of times while the user decides gets one
// question, one reply and two log lines; asking about another Veru
// meanwhile is no at once. Once answered, it may ask again.
TEST_F(PeerSharingTest, RequestsWhileAskedCollapseIntoTheOneQuestion) {
  start();
  const std::string thirdID(32, 'c');
  queue->post([this, thirdID] {
    for (int i = 0; i < 2000; ++i) sharing->ask(connection, otherID, "Studio");
    sharing->ask(connection, thirdID, "Attic");
  });
  queue->runDue();
  main->runDue();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(log.count("phone asks to share"), 1u);
  EXPECT_EQ(received(), std::vector<std::string>{R"({"shelfPeerPass":{"id":")" + thirdID + R"("}})"});
  questions[0].second(true);
  queue->runDue();
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(peers->peerID(pass()), otherID);
  EXPECT_EQ(log.count("share with another Veru: "), 1u);
  EXPECT_TRUE(log.contains("share with another Veru: yes (2000 more requests while it was asked)"));

  ask(otherID);
  main->runDue();
  EXPECT_EQ(questions.size(), 2u);
}

// Headless nobody is asked and each request is answered at once: a device
// asking without pause is told in counted summaries, each one answered.
TEST_F(PeerSharingTest, RequestsAnsweredAtOnceWithoutPauseAreLoggedInCountedSummaries) {
  start(false);
  log.clear();
  constexpr int times = 5000;
  for (int i = 0; i < times; ++i) {
    ask(otherID);
    main->runDue();
    queue->runDue();
  }
  timeline->advance(1.5);
  queue->runDue();
  EXPECT_EQ(received().size(), size_t(times));
  const auto lines = log.lines();
  std::cout << "[ measure  ] " << times << " share requests answered at once wrote " << lines.size() << " log lines"
            << std::endl;
  EXPECT_LT(lines.size(), 30u);
  EXPECT_EQ(lines.front(), "phone asks to share with another Veru");
  EXPECT_TRUE(log.contains("share with another Veru: no (and "));
  EXPECT_TRUE(log.contains(" more share requests)"));
  EXPECT_TRUE(log.contains(" more share answers)"));
}

TEST_F(PeerSharingTest, AnAnswerAfterTheConnectionClosedIssuesNothing) {
  start();
  int notices = 0;
  peers->addObserver([&] { ++notices; });
  ask(otherID);
  ASSERT_EQ(questions.size(), 1u);
  device->sendCloseFrame(1000);
  queue->runDue();
  questions[0].second(true);
  queue->runDue();
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(log.contains("share with another Veru: "));
}

}  // namespace peer_sharing_test
}  // namespace qel
