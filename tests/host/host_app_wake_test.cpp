// The tailnet listing and wake-on-LAN end to end on loopback: the real
// server and session, a device over a Beast client, a Tailscale tool of the
// test's own, a scripted interface list and datagrams that go only to a
// socket of the test's own on 127.0.0.1.
#include <gtest/gtest.h>
#include <pthread.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/client_message.h"
#include "core/host_network.h"
#include "core/log.h"
#include "core/server_message.h"
#include "host/host_app.h"
#include "hostkit/api/host_status.h"
#include "hostkit/api/settings_catalogue.h"
#include "hostkit/host_kit.h"
#include "hostkit/links/wake_setting.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_keychain.h"
#include "tests/support/loopback_device.h"
#include "tests/support/loopback_wake_environment.h"
#include "tests/support/stop_bound.h"
#include "tests/support/temp_home.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace host_app_wake_test {

using tavrin::ClientMessage;
using tavrin::ServerMessage;

using tavrin::test::LoopbackWakeEnvironment;

class HostWakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(receiver.port(), 0);
    environment = std::make_shared<LoopbackWakeEnvironment>(home.paths(), ":65001");
    environment->onWiredNetwork(receiver.port());

    const auto sysfs = home.root() / "sys";
    std::filesystem::create_directories(sysfs / "class/net/eth0/device/power");
    std::ofstream(sysfs / "class/net/eth0/device/power/wakeup") << "enabled\n";
    // The tool answers what the test leaves in `status`.
    std::ofstream(status) << "{\"Peer\": {\"n\": {\"HostName\": \"nas\", \"OS\": \"linux\", "
                             "\"TailscaleIPs\": [\"100.100.1.2\"], \"Online\": true}}}\n";
    const auto tool = home.root() / "tailscale";
    std::ofstream(tool) << "#!/bin/sh\nexec cat '" << status.string() << "'\n";
    chmod(tool.c_str(), 0700);

    HostApp::Setup setup{{0, true}, environment, [](const HostKit::Parts&) { return nullptr; }, 4};
    setup.tailscaleCandidates = {(home.root() / "missing").string(), tool.string()};
    setup.sysfs = sysfs;
    app = std::make_unique<HostApp>(std::move(setup));
    std::mutex mutex;
    std::optional<uint16_t> port;
    app->start([&](const std::string& link) {
      const std::string prefix = "corvane://127.0.0.1:";
      std::lock_guard lock(mutex);
      if (link.rfind(prefix, 0) == 0) port = static_cast<uint16_t>(std::stoi(link.substr(prefix.size())));
    });
    ASSERT_TRUE(tavrin::test::waitUntil([&] {
      std::lock_guard lock(mutex);
      return port.has_value();
    }));
    port_ = *port;
    // The first reading of the wake setting is made at start.
    ASSERT_TRUE(tavrin::test::waitUntil([&] { return app->kit().hostStatus()->hostInfo().wakeArmed.has_value(); }));
  }
  void TearDown() override {
    for (auto* device : {&main, &shelf}) {
      boost::beast::error_code ec;
      device->ws.close(boost::beast::websocket::close_code::normal, ec);
    }
    if (app) app->stop();
  }

  std::string token() {
    TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
    return store.token().value_or("");
  }
  bool connect(tavrin::test::Device& device) {
    // The host's children (the tailnet's command) end while this thread
    // blocks in a read; a SIGCHLD handler in the process (one is installed
    // without SA_RESTART) would end that read with EINTR. Here the signal
    // waits for another thread.
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &child, nullptr);
    if (!device.connect("127.0.0.1", port_)) return false;
    // A host that stops sending fails the read instead of hanging the test.
    timeval limit{10, 0};
    setsockopt(device.ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return true;
  }
  // The next message of `kind`, skipping others; nothing when the
  // connection ends or stays silent.
  std::optional<ServerMessage> next(tavrin::test::Device& device, std::string_view kind) {
    for (;;) {
      auto read = device.read();
      if (!std::holds_alternative<std::string>(read)) {
        ADD_FAILURE() << "waiting for " << kind << ": " << std::get<boost::beast::error_code>(read).message();
        return std::nullopt;
      }
      auto message = ServerMessage::decode(std::get<std::string>(read));
      if (message && message->caseName() == kind) return message;
    }
  }

  tavrin::test::TempHome home;
  std::filesystem::path status = home.root() / "tailscale-status.json";
  tavrin::test::UdpReceiver receiver;
  std::shared_ptr<LoopbackWakeEnvironment> environment;
  std::unique_ptr<HostApp> app;
  uint16_t port_ = 0;
  tavrin::test::Device main;
  tavrin::test::Device shelf;
};

TEST_F(HostWakeTest, HelloDescribesTheNetworkAndTheTailnetIsListed) {
  ASSERT_TRUE(connect(main));
  tavrin::ClientHello hello;
  hello.token = token();
  main.sendText(*ClientMessage(ClientMessage::Hello{hello}).encode());
  const auto greeting = next(main, "hello");
  ASSERT_TRUE(greeting);
  const auto& info = greeting->as<ServerMessage::Hello>()->info;
  EXPECT_EQ(info.network, (tavrin::HostNetwork{"02:11:22:33:44:55", "192.168.1.20", 24}));
  EXPECT_EQ(info.wakeArmed, true);
  EXPECT_EQ(info.laptop, false);

  main.sendText(*ClientMessage(ClientMessage::TailnetPeers{}).encode());
  const auto peers = next(main, "tailnetPeers");
  ASSERT_TRUE(peers);
  EXPECT_EQ(peers->as<ServerMessage::TailnetPeers>()->peers,
            (std::vector<tavrin::TailnetPeer>{{"nas", "100.100.1.2", std::nullopt, "linux", true}}));
}

// A device that asks for a large tailnet's list a hundred times gets it
// once; one that asks as often and leaves takes its lists with it. Neither
// holds the next connection nor the stop.
TEST_F(HostWakeTest, ManyAsksForALargeTailnetListHoldNeitherTheNextConnectionNorTheStop) {
  constexpr int machines = 85000;
  {
    std::ofstream out(status);
    out << "{\"Peer\": {";
    for (int n = 0; n < machines; ++n)
      out << (n ? "," : "") << "\"k" << n << "\": {\"HostName\": \"machine-" << n
          << "\", \"OS\": \"linux\", \"TailscaleIPs\": [\"100.64." << n / 250 << "." << n % 250 + 1
          << "\"], \"Online\": true}";
    out << "}}\n";
  }
  const auto hello = [&](tavrin::test::Device& device) {
    tavrin::ClientHello hello;
    hello.token = token();
    device.sendText(*ClientMessage(ClientMessage::Hello{hello}).encode());
    return next(device, "hello").has_value();
  };
  const std::string ask = *ClientMessage(ClientMessage::TailnetPeers{}).encode();

  // A hundred asks, one list; a ping after the list is answered before any
  // second one.
  ASSERT_TRUE(connect(main));
  ASSERT_TRUE(hello(main));
  ASSERT_TRUE(main.sendTextsAtOnce(std::vector<std::string>(100, ask)));
  const auto list = next(main, "tailnetPeers");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->as<ServerMessage::TailnetPeers>()->peers.size(), size_t(machines));
  main.sendText(*ClientMessage(ClientMessage::Ping{1}).encode());
  for (;;) {
    const auto read = main.read();
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    const auto message = ServerMessage::decode(std::get<std::string>(read));
    ASSERT_TRUE(message);
    ASSERT_NE(message->caseName(), "tailnetPeers") << "a second list for the same asks";
    if (message->caseName() == "pong") break;
  }

  // A hundred asks, and the device leaves before its list comes.
  ASSERT_TRUE(main.sendTextsAtOnce(std::vector<std::string>(100, ask)));
  main.ws.next_layer().close();

  using Seconds = std::chrono::duration<double>;
  const auto connecting = std::chrono::steady_clock::now();
  ASSERT_TRUE(connect(shelf));
  shelf.sendText(*ClientMessage(ClientMessage::ShelfHello{token()}).encode());
  shelf.sendText(*ClientMessage(ClientMessage::ShelfWake{"aa:bb:cc:dd:ee:0f"}).encode());
  ASSERT_TRUE(next(shelf, "shelfWoke"));
  const double answered = Seconds(std::chrono::steady_clock::now() - connecting).count();
  // Well below the seconds a list per ask took, with room for a loaded machine.
  EXPECT_LT(answered, tavrin::test::promised(2.0)) << "the shelf connection waited on the lists";

  const auto stopping = std::chrono::steady_clock::now();
  app->stop();
  app.reset();
  const double stopped = Seconds(std::chrono::steady_clock::now() - stopping).count();
  EXPECT_LT(stopped, tavrin::test::promised(2.0)) << "the stop waited on the lists";
  std::cout << "shelf connection answered after " << answered << " s, stopped after " << stopped << " s\n";
}

TEST_F(HostWakeTest, TheDevicesShelfConnectionWakesAMachine) {
  tavrin::LogCapture log;
  ASSERT_TRUE(connect(shelf));
  shelf.sendText(*ClientMessage(ClientMessage::ShelfHello{token()}).encode());
  const std::string mac = "aa:bb:cc:dd:ee:0f";
  shelf.sendText(*ClientMessage(ClientMessage::ShelfWake{mac}).encode());
  const auto woke = next(shelf, "shelfWoke");
  ASSERT_TRUE(woke);
  EXPECT_EQ(*woke->as<ServerMessage::ShelfWoke>(), (tavrin::server_messages::ShelfWoke{mac, std::nullopt}));

  const auto packet = tavrin::HostNetwork::magicPacket(mac);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(receiver.next(), packet) << i;
  const auto sent = environment->udp->datagrams();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].address, "192.168.1.255");
  EXPECT_EQ(sent[3].address, "255.255.255.255");
  EXPECT_TRUE(log.contains("wake: sent 4 of 4 on eth0"));
  EXPECT_TRUE(log.contains("wake: sent"));

  // Turned off by the user: refused, nothing sent.
  environment->defaults()->set(settings::wakeAllowed.key, false);
  shelf.sendText(*ClientMessage(ClientMessage::ShelfWake{mac}).encode());
  const auto refused = next(shelf, "shelfWoke");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->as<ServerMessage::ShelfWoke>()->reason, "notAllowed");
  EXPECT_EQ(environment->udp->datagrams().size(), 4u);
}

TEST_F(HostWakeTest, AWrongTokenOpensNoShelfConnection) {
  ASSERT_TRUE(connect(shelf));
  shelf.sendText(*ClientMessage(ClientMessage::ShelfHello{std::string(32, 'A')}).encode());
  shelf.sendText(*ClientMessage(ClientMessage::ShelfWake{"aa:bb:cc:dd:ee:0f"}).encode());
  const auto answer = next(shelf, "authFailed");
  EXPECT_TRUE(answer);
  EXPECT_TRUE(environment->udp->datagrams().empty());
}

}  // namespace host_app_wake_test
}  // namespace qel::app
