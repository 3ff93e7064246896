#include "hostkit/session/peer.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/fake/web_socket.h"

namespace qel {
namespace peer_test {

using platform::WebSocketOpcode;
using FakeConnection = platform::fake::WebSocketConnection;

std::string textOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A peer on the server end of an in-memory pair; the test plays the device.
struct PeerFixture : ::testing::Test {
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("tavrin.server");
  std::shared_ptr<FakeConnection> serverEnd;
  std::shared_ptr<FakeConnection> device;
  std::shared_ptr<Peer> peer;
  std::vector<std::string> received;
  int closes = 0;
  int sentCalls = 0;

  void SetUp() override {
    std::tie(serverEnd, device) = FakeConnection::makePair("server", "100.64.0.7");
    peer = std::make_shared<Peer>(serverEnd, "100.64.0.7", queue->now());
    peer->onClose = [this] { ++closes; };
    peer->onSent = [this] { ++sentCalls; };
    peer->start(queue, [this](const std::vector<uint8_t>& data) { received.push_back(textOf(data)); });
    device->start(queue, {});
    queue->runDue();
  }
  std::vector<std::string> deviceGot() const {
    std::vector<std::string> texts;
    for (const auto& message : device->received()) texts.push_back(textOf(message.data));
    return texts;
  }
};

TEST_F(PeerFixture, QueuedSendsGoOneAtATimeWithOnSentAfterEach) {
  serverEnd->holdSends(true);
  peer->enqueueText("one");
  peer->enqueueText("two");
  peer->sendText("direct");  // overtakes the queue
  peer->enqueueText("three");
  EXPECT_EQ(serverEnd->heldSends(), 2u);  // "one" in flight, "direct" beside it
  EXPECT_TRUE(peer->draining());
  EXPECT_EQ(peer->queued().size(), 2u);
  // Each completion lets the next queued message go, then calls onSent.
  const int sentAfter[] = {1, 1, 2, 3};  // the second completion is the direct send
  const size_t heldAfter[] = {2, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    serverEnd->completeSend();
    queue->runDue();
    EXPECT_EQ(sentCalls, sentAfter[i]) << i;
    EXPECT_EQ(serverEnd->heldSends(), heldAfter[i]) << i;
  }
  EXPECT_EQ(deviceGot(), (std::vector<std::string>{"one", "direct", "two", "three"}));
  EXPECT_EQ(sentCalls, 3);
  EXPECT_FALSE(peer->draining());
}

TEST_F(PeerFixture, FailedQueuedSendDropsTheRestAndStillCallsOnSent) {
  serverEnd->holdSends(true);
  peer->enqueueText("a");
  peer->enqueueText("b");
  peer->enqueueText("c");
  serverEnd->completeSend(false);
  queue->runDue();
  EXPECT_EQ(sentCalls, 1);
  EXPECT_TRUE(peer->queued().empty());
  EXPECT_EQ(serverEnd->heldSends(), 0u);
  EXPECT_FALSE(peer->closed());  // the connection's events close it, not the send
}

TEST_F(PeerFixture, DropQueuedRemovesOneTransferOnly) {
  serverEnd->holdSends(true);
  peer->enqueue({'0'}, WebSocketOpcode::binary, 7);  // in flight, stays
  peer->enqueue({'1'}, WebSocketOpcode::binary, 7);
  peer->enqueue({'2'}, WebSocketOpcode::binary, std::nullopt);
  peer->enqueue({'3'}, WebSocketOpcode::binary, 8);
  peer->enqueue({'4'}, WebSocketOpcode::binary, 7);
  peer->dropQueued(7);
  std::vector<std::string> left;
  for (const auto& record : peer->queued()) left.push_back(textOf(record.data));
  EXPECT_EQ(left, (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(serverEnd->heldSends(), 1u);
}

TEST_F(PeerFixture, FinishesExactlyOnceAndRefusesSendsAfterwards) {
  peer->close();
  peer->close();
  queue->runDue();  // the cancelled event arrives too
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(peer->closed());
  peer->sendText("late");
  peer->enqueueText("late");
  peer->sendFinal("late");
  queue->runDue();
  EXPECT_TRUE(serverEnd->sent().empty());
  EXPECT_FALSE(peer->leftOnPurpose());
}

TEST_F(PeerFixture, MessagesReachTheHandlerInOrder) {
  device->send({'{', '}'}, WebSocketOpcode::text);
  device->send({5, 1, 2}, WebSocketOpcode::binary);
  queue->runDue();
  EXPECT_EQ(received, (std::vector<std::string>{"{}", std::string("\x05\x01\x02")}));
}

TEST(PeerEnding, OnlyCloseCode1000IsLeavingOnPurpose) {
  struct Case {
    std::function<void(FakeConnection&)> end;
    bool onPurpose;
    const char* name;
  };
  for (const auto& c : {Case{[](FakeConnection& d) { d.sendCloseFrame(1000); }, true, "1000"},
                        Case{[](FakeConnection& d) { d.sendCloseFrame(1001); }, false, "1001"},
                        Case{[](FakeConnection& d) { d.sendCloseFrame(1005); }, false, "no code"},
                        Case{[](FakeConnection& d) { d.breakConnection(); }, false, "reset"}}) {
    auto queue = tavrin::ManualQueue::make();
    auto [serverEnd, device] = FakeConnection::makePair("server", "100.64.0.7");
    auto peer = std::make_shared<Peer>(serverEnd, "100.64.0.7", 0);
    int closes = 0;
    peer->onClose = [&] { ++closes; };
    peer->start(queue, [](const std::vector<uint8_t>&) {});
    queue->runDue();
    c.end(*device);
    queue->runDue();
    EXPECT_EQ(closes, 1) << c.name;
    EXPECT_TRUE(peer->closed()) << c.name;
    EXPECT_EQ(peer->leftOnPurpose(), c.onPurpose) << c.name;
  }
}

TEST_F(PeerFixture, FinalSendClosesOnceTheMessageIsTaken) {
  serverEnd->holdSends(true);
  peer->sendFinal("{\"authFailed\":{}}");
  queue->runDue();
  EXPECT_FALSE(peer->closed());
  serverEnd->completeSend();
  queue->runDue();
  EXPECT_TRUE(peer->closed());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(deviceGot(), std::vector<std::string>{"{\"authFailed\":{}}"});
}

TEST_F(PeerFixture, UnsentBytesAreBounded) {
  tavrin::LogCapture log;
  serverEnd->holdSends(true);  // a device that never reads
  const std::vector<uint8_t> frame(1024 * 1024, 0x01);
  int accepted = 0;
  for (int i = 0; i < 64 && !peer->closed(); ++i) {
    peer->sendBinary(frame);
    accepted += peer->closed() ? 0 : 1;
  }
  EXPECT_EQ(accepted, 32);
  EXPECT_TRUE(peer->closed());
  EXPECT_FALSE(peer->leftOnPurpose());
  queue->runDue();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(log.contains("closing 100.64.0.7: more than 32 MiB not taken by the network"));
  EXPECT_EQ(serverEnd->heldSends(), 0u);  // what waited was let go
}

TEST_F(PeerFixture, QueuedBytesCountTowardsTheBound) {
  serverEnd->holdSends(true);
  const std::vector<uint8_t> piece(8 * 1024 * 1024, 0x05);
  for (int i = 0; i < 4; ++i) peer->enqueue(piece, WebSocketOpcode::binary, 1);
  EXPECT_FALSE(peer->closed());
  peer->sendBinary({0x01});
  EXPECT_TRUE(peer->closed());
}

}  // namespace peer_test
}  // namespace qel
