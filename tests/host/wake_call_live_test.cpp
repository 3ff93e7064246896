// Wake requests and link facts against the real host on 127.0.0.1: the host
// app with a scripted interface list and wake-on-LAN going only to a
// loopback port of the test's own, the device's session and its wake
// requests over real shelf connections on a queue of the test's own.
#include "client/wake_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "client/h264_session.h"
#include "client/link_facts.h"
#include "client/shelf_connection_link.h"
#include "core/asio_queue.h"
#include "core/host_network.h"
#include "host/host_app.h"
#include "hostkit/api/settings_catalogue.h"
#include "hostkit/session/token_store.h"
#include "platform/fake/defaults.h"
#include "platform/fake/video_renderer.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/file_keychain.h"
#include "tests/support/function_session_observer.h"
#include "tests/support/loopback_link.h"
#include "tests/support/loopback_wake_environment.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/wait.h"

namespace tavrin::client {
namespace wake_call_live_test {

class WakeCallLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(receiver.port(), 0);
    environment = std::make_shared<test::LoopbackWakeEnvironment>(home.paths(), ":65007");
    environment->onWiredNetwork(receiver.port());
    app = std::make_unique<qel::app::HostApp>(qel::app::HostApp::Setup{{0, true}, environment, {}, 2});
    port = test::startOnLoopback(*app);
    ASSERT_NE(port, 0);
    token = qel::TokenStore(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()))
                .token()
                .value_or("");
  }
  void TearDown() override {
    if (app) app->stop();
    pool->stop();
  }

  // Sends through one relay at the host with `pass`; the result and how long it took.
  std::pair<WakeCall::Result, double> wake(const std::string& mac, const std::string& pass) {
    auto answer = std::make_shared<std::promise<WakeCall::Result>>();
    const auto start = std::chrono::steady_clock::now();
    main->post([&, answer] {
      call.send(mac, {{"desk", ConnectionTarget{"127.0.0.1", port, pass}}},
                [answer](const WakeCall::Result& result) { answer->set_value(result); });
    });
    auto future = answer->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return {future.get(), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
  }

  test::TempHome home;
  test::UdpReceiver receiver;
  std::shared_ptr<test::LoopbackWakeEnvironment> environment;
  std::unique_ptr<qel::app::HostApp> app;
  uint16_t port = 0;
  std::string token;

  std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(2);
  std::shared_ptr<AsioQueue> main = AsioQueue::make(pool, "device.main");
  std::shared_ptr<platform::linux::BeastDialer> dialer = std::make_shared<platform::linux::BeastDialer>(pool);
  WakeCall call{main, ShelfConnectionLink::maker({main, std::make_shared<SystemClock>(), dialer})};
};

TEST_F(WakeCallLive, TheHostsGreetingIsRememberedAsItsFacts) {
  auto defaults = std::make_shared<platform::fake::Defaults>();
  LinkFacts::Store store(defaults, std::make_shared<NotificationCenter>(main), std::make_shared<SystemClock>());
  std::shared_ptr<H264Session> session;
  std::atomic<bool> told = false;
  auto listener = std::make_shared<test::FunctionSessionObserver>();
  test::runOn(*main, [&] {
    session = H264Session::make({main, std::make_shared<SystemClock>(), dialer, nullptr, main, nullptr, nullptr},
                                ConnectionTarget{"127.0.0.1", port, token}, std::make_shared<StoredClientSettings>(),
                                std::make_shared<platform::fake::VideoRenderer>());
    session->setObserver(listener);
    listener->onHostInfo = [&](const HostInfo& info) {
      store.remember(info, "desk");
      told = true;
    };
    session->connect();
  });
  ASSERT_TRUE(test::waitUntil([&] { return told.load(); }, 20));
  test::runOn(*main, [&] { session->disconnect(true); });
  const auto facts = store.load("desk");
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->network, (HostNetwork{"02:11:22:33:44:55", "192.168.1.20", 24}));
  EXPECT_NE(std::find(facts->features.begin(), facts->features.end(), "wake"), facts->features.end());
  EXPECT_TRUE(facts->canWake({"aa:bb:cc:dd:ee:0f", "192.168.1.30", 24}));
}

TEST_F(WakeCallLive, AWakeIsSentRefusedOrUnreachable) {
  const std::string mac = "aa:bb:cc:dd:ee:0f";
  EXPECT_EQ(wake(mac, token).first, WakeCall::Result(WakeCall::Sent{"desk"}));
  EXPECT_EQ(receiver.next(), HostNetwork::magicPacket(mac));

  environment->defaults()->set(qel::settings::wakeAllowed.key, false);
  const auto refused = wake(mac, token).first;
  EXPECT_EQ(refused, WakeCall::Result(WakeCall::Refused{"desk", "notAllowed"}));
  EXPECT_EQ(WakeCall::describe(refused, "NAS"), "desk の Tavrin Veru で「同じネットワークの機器を起こす」がオフです。");

  // A refused pass ends the turn without waiting out its time.
  const auto [unreachable, seconds] = wake(mac, std::string(32, 'A'));
  EXPECT_EQ(unreachable, WakeCall::Result(WakeCall::Unreachable{}));
  EXPECT_LT(seconds, WakeCall::perRelay);
}

}  // namespace wake_call_live_test
}  // namespace tavrin::client
