// The device session on real sockets: a Beast client on loopback against the
// real listener, the token from the real token store.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "core/asio_queue.h"
#include "core/clip_assembler.h"
#include "core/clip_image.h"
#include "core/log.h"
#include "core/server_message.h"
#include "core/weak_call.h"
#include "hostkit/session/admission.h"
#include "hostkit/session/device_session.h"
#include "hostkit/session/session_relays.h"
#include "hostkit/session/token_store.h"
#include "hostkit/shelf/clipboard_exchange.h"
#include "platform/fake/keychain.h"
#include "platform/linux/beast_network.h"
#include "tests/support/function_events.h"
#include "tests/support/loopback_device.h"
#include "tests/support/recording_services.h"
#include "tests/support/wait.h"

namespace qel {
namespace device_session_network_test {

using tavrin::ClientMessage;
using tavrin::ServerMessage;
using tavrin::test::Device;
using tavrin::test::waitUntil;

struct NetworkSession : ::testing::Test {
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(3);
  std::shared_ptr<tavrin::AsioQueue> queue = tavrin::AsioQueue::make(pool, "tavrin.server");
  std::shared_ptr<TokenStore> tokens = std::make_shared<TokenStore>(std::make_shared<platform::fake::Keychain>());
  std::string token = tokens->token().value_or("");
  std::shared_ptr<tavrin::test::RecordingInput> input = std::make_shared<tavrin::test::RecordingInput>();
  std::shared_ptr<tavrin::test::FunctionEvents> events = std::make_shared<tavrin::test::FunctionEvents>();
  std::shared_ptr<RemoteServer> server;
  std::shared_ptr<DeviceSession> session;
  std::shared_ptr<Admission> admission;
  std::shared_ptr<SessionRelays> relays;
  tavrin::LogCapture log;
  std::mutex mutex;
  std::vector<std::string> inputs;
  uint16_t port = 0;

  void SetUp() override {
    ASSERT_EQ(token.size(), 32u);
    RemoteServer::Setup setup;
    setup.options.port = 0;
    input->onHandle = [this](const ClientMessage& message) {
      std::lock_guard lock(mutex);
      inputs.push_back(*message.encode());
    };
    server = RemoteServer::make({queue, tavrin::AsioQueue::make(pool, "main"), std::make_shared<tavrin::SystemClock>(),
                                 std::make_shared<platform::linux::BeastNetwork>(pool), events},
                                std::move(setup));
    session = DeviceSession::make(
        {server, nullptr, input, {}, nullptr, nullptr, tavrin::AsioQueue::make(pool, "tailnet"), {}, {}});
    admission = Admission::make({server,
                                 [store = tokens] { return store->token(); },
                                 nullptr,
                                 tavrin::weakly(session, &DeviceSession::admit),
                                 {}});
    relays = SessionRelays::make(session);
    relays->setInputJapanese(false);
    std::promise<void> ready;
    queue->post([&] { ready.set_value(); });
    ready.get_future().wait();
    server->start();
    std::promise<std::optional<uint16_t>> bound;
    server->setLocalAllowed(true, [&](std::optional<uint16_t> p) { bound.set_value(p); });
    port = bound.get_future().get().value_or(0);
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    // The devices have hung up; let the server see every connection end
    // before the pool stops, so no handler is left holding one.
    waitUntil([&] {
      std::promise<bool> idle;
      queue->post([&] { idle.set_value(!server->active() && server->pendingCount() == 0); });
      return idle.get_future().get();
    });
    server->stop();
    pool->stop();
  }

  static std::string hello(const std::string& offered, std::optional<std::string> name = std::nullopt) {
    tavrin::ClientHello h;
    h.token = offered;
    h.name = std::move(name);
    h.config = {1920, 8, 30};
    return *ClientMessage(ClientMessage::Hello{h}).encode();
  }
  // Connects with the token and reads the greeting.
  void greet(Device& device) {
    ASSERT_TRUE(device.connect("127.0.0.1", port));
    device.sendText(hello(token));
    EXPECT_EQ(kind(device), "hello");
    EXPECT_EQ(kind(device), "screenLocked");
    EXPECT_EQ(kind(device), "inputJapanese");
  }
  static std::string kind(Device& device) {
    auto read = device.read();
    if (const auto* text = std::get_if<std::string>(&read)) {
      auto message = ServerMessage::decode(*text);
      return message ? std::string(message->caseName()) : "?";
    }
    return "closed";
  }
};

TEST_F(NetworkSession, TheRightTokenIsGreetedAndPingAnswered) {
  Device device;
  greet(device);
  device.sendText(*ClientMessage(ClientMessage::Ping{12.5}).encode());
  auto read = device.read();
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  auto pong = ServerMessage::decode(std::get<std::string>(read));
  ASSERT_TRUE(pong && pong->as<ServerMessage::Pong>());
  EXPECT_EQ(pong->as<ServerMessage::Pong>()->ts, 12.5);
  EXPECT_FALSE(log.contains(token));

  // Input arrives at the injector in the order it was sent.
  const std::vector<ClientMessage> sent = {ClientMessage::Move{1, 0}, ClientMessage::Text{"a"},
                                           ClientMessage::Move{0, 1}, ClientMessage::Text{"b"}};
  for (const auto& message : sent) device.sendText(*message.encode());
  ASSERT_TRUE(waitUntil([&] { return input->handled() == 5; }));  // setLayout first
  std::lock_guard lock(mutex);
  ASSERT_EQ(inputs.size(), 5u);
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(inputs[i + 1], *sent[i].encode());
}

TEST_F(NetworkSession, AWrongTokenIsRefusedAfterASecondAndTheRightOneNoLongerCounts) {
  Device device;
  ASSERT_TRUE(device.connect("127.0.0.1", port));
  const auto start = std::chrono::steady_clock::now();
  device.sendText(hello("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
  device.sendText(hello(token));
  EXPECT_EQ(kind(device), "authFailed");
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 5.0);
  EXPECT_EQ(kind(device), "closed");
  EXPECT_TRUE(log.contains("auth failed from 127.0.0.1"));
  EXPECT_FALSE(log.contains("connected: "));
}

TEST_F(NetworkSession, ASecondDeviceReplacesTheFirst) {
  Device first;
  ASSERT_TRUE(first.connect("127.0.0.1", port));
  first.sendText(hello(token));
  EXPECT_EQ(kind(first), "hello");
  Device second;
  ASSERT_TRUE(second.connect("127.0.0.1", port));
  second.sendText(hello(token));
  EXPECT_EQ(kind(second), "hello");
  std::string seen;
  do seen = kind(first);
  while (seen != "replaced" && seen != "closed");
  EXPECT_EQ(seen, "replaced");
  EXPECT_EQ(kind(first), "closed");
  EXPECT_TRUE(log.waitFor("connected: 127.0.0.1", 5));
  EXPECT_FALSE(log.contains("disconnected"));
}

TEST_F(NetworkSession, PicturesFromTheDeviceCarryTheNameItsHelloGave) {
  std::vector<std::string> names;
  events->onClipboardPicture = [&](const std::vector<uint8_t>&, tavrin::ClipImageFormat, const std::string& name) {
    std::lock_guard lock(mutex);
    names.push_back(name);
  };
  Device device;
  ASSERT_TRUE(device.connect("127.0.0.1", port));
  device.sendText(hello(token, "Ada's iPad"));
  EXPECT_EQ(kind(device), "hello");
  for (const auto& piece :
       tavrin::ClipImage::chunks(std::vector<uint8_t>(5000, 0xAB), tavrin::ClipImageFormat::jpeg, 7))
    device.sendBinary(piece.encoded());
  EXPECT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return !names.empty();
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(names, std::vector<std::string>{"Ada's iPad"});
}

TEST_F(NetworkSession, ClipboardTextsAndPicturesTravelBothWays) {
  std::vector<size_t> picturesHere;
  auto exchange = ClipboardExchange::make(
      session, {{}, [&](const std::vector<uint8_t>& bytes, tavrin::ClipImageFormat, const std::string&) {
                  std::lock_guard lock(mutex);
                  picturesHere.push_back(bytes.size());
                }});
  Device device;
  greet(device);

  // Sharing is off: the device's picture still reaches this machine.
  std::vector<uint8_t> theirs(50000);
  for (size_t i = 0; i < theirs.size(); ++i) theirs[i] = uint8_t(i % 253);
  for (const auto& piece : tavrin::ClipImage::chunks(theirs, tavrin::ClipImageFormat::png, 11))
    device.sendBinary(piece.encoded());
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(mutex);
    return picturesHere == std::vector<size_t>{50000};
  }));

  device.sendText(*ClientMessage(ClientMessage::ClipboardSharing{true}).encode());
  device.sendText(*ClientMessage(ClientMessage::ClipboardImages{true}).encode());
  ASSERT_TRUE(waitUntil([&] { return exchange->acceptsImages(); }));
  exchange->sendClipboard("copied on the host");
  auto read = device.read();
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(ServerMessage::decode(std::get<std::string>(read)),
            ServerMessage(ServerMessage::Clipboard{"copied on the host"}));

  std::vector<uint8_t> ours(100000);
  for (size_t i = 0; i < ours.size(); ++i) ours[i] = uint8_t(i * 31 % 251);
  exchange->sendClipboardImage(ours, tavrin::ClipImageFormat::jpeg);
  tavrin::ClipAssembler assembler;
  std::optional<tavrin::ClipPicture> whole;
  for (int piece = 0; piece < 4 && !whole; ++piece) {
    auto message = device.read();
    ASSERT_TRUE(std::holds_alternative<std::string>(message));
    ASSERT_TRUE(device.ws.got_binary());
    const auto& bytes = std::get<std::string>(message);
    auto decoded = tavrin::ClipChunk::decode(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(decoded);
    whole = assembler.add(std::move(*decoded));
  }
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->data, ours);
  EXPECT_EQ(whole->format, tavrin::ClipImageFormat::jpeg);
  EXPECT_TRUE(log.waitFor("clipboard image sent: 4 pieces", 5));
}

}  // namespace device_session_network_test
}  // namespace qel
