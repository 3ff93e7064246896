// The curtain's silence watch on real sockets: a Beast client on loopback
// that asks for the curtain and then says nothing.
#include <gtest/gtest.h>

#include <future>

#include "core/asio_queue.h"
#include "core/log.h"
#include "core/server_message.h"
#include "core/weak_call.h"
#include "hostkit/session/admission.h"
#include "hostkit/session/curtain_control.h"
#include "platform/linux/beast_network.h"
#include "tests/support/loopback_device.h"
#include "tests/support/recording_services.h"
#include "tests/support/wait.h"

namespace qel {
namespace curtain_control_network_test {

using tavrin::ClientMessage;
using tavrin::ServerMessage;

const std::string token = "abcdefghijklmnopqrstuvwxyz012345";

// Runs `read` on `queue` and waits for its answer.
template <class F>
auto on(const tavrin::QueuePtr& queue, F read) {
  std::promise<decltype(read())> answer;
  queue->post([&] { answer.set_value(read()); });
  return answer.get_future().get();
}

TEST(CurtainOnLoopback, ASilentDeviceBehindTheCurtainIsDisconnectedAsLost) {
  tavrin::LogCapture log;
  auto pool = std::make_shared<tavrin::ThreadPool>(3);
  auto queue = tavrin::AsioQueue::make(pool, "tavrin.server");
  auto main = tavrin::AsioQueue::make(pool, "main");
  RemoteServer::Setup setup;
  setup.options.port = 0;
  auto server = RemoteServer::make(
      {queue, main, std::make_shared<tavrin::SystemClock>(), std::make_shared<platform::linux::BeastNetwork>(pool)},
      std::move(setup));
  auto session = DeviceSession::make({server, nullptr, nullptr, {}, nullptr, nullptr, nullptr, {}, {}});
  auto admission = Admission::make({server,
                                    [] { return std::optional<std::string>(token); },
                                    nullptr,
                                    tavrin::weakly(session, &DeviceSession::admit),
                                    {}});
  auto curtain = std::make_shared<tavrin::test::RecordingCurtain>();
  CurtainControl::Setup curtainSetup{curtain, [] { return true; }};
  curtainSetup.silence = 0.2;  // the watch's first look, 2 s on, finds it silent
  auto control = CurtainControl::make(session, std::move(curtainSetup));
  server->start();
  std::promise<std::optional<uint16_t>> bound;
  server->setLocalAllowed(true, [&](std::optional<uint16_t> p) { bound.set_value(p); });
  const uint16_t port = bound.get_future().get().value_or(0);
  ASSERT_NE(port, 0);

  tavrin::test::Device device;
  ASSERT_TRUE(device.connect("127.0.0.1", port));
  tavrin::ClientHello hello;
  hello.token = token;
  hello.config = {1920, 8, 30};
  device.sendText(*ClientMessage(ClientMessage::Hello{hello}).encode());
  device.sendText(*ClientMessage(ClientMessage::Curtain{true, true}).encode());

  // hello, screenLocked, the curtain's answer, then the connection ends.
  std::vector<std::string> kinds;
  for (;;) {
    auto read = device.read();
    const auto* text = std::get_if<std::string>(&read);
    if (!text) break;
    auto message = ServerMessage::decode(*text);
    kinds.emplace_back(message ? message->caseName() : "?");
    if (const auto* answer = message ? message->as<ServerMessage::Curtain>() : nullptr) {
      EXPECT_TRUE(answer->on);
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"hello", "screenLocked", "curtain"}));
  EXPECT_TRUE(log.waitFor("disconnected: 127.0.0.1 (lost)", 10));
  EXPECT_TRUE(log.contains("curtain: the phone went silent; counting it gone"));
  // Lost, not gone for good: the curtain stays up for the grace.
  EXPECT_TRUE(on(queue, [&] { return control->on() && !server->active(); }));
  EXPECT_EQ(on(main, [&] { return curtain->calls; }), std::vector<std::string>{"raise(block)"});

  server->stop();
  pool->stop();
}

}  // namespace curtain_control_network_test
}  // namespace qel
