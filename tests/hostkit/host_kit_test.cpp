#include "hostkit/host_kit.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/log.h"
#include "tests/support/host_kit_harness.h"

namespace qel {
namespace {

using tavrin::ClientMessage;
using Names = std::vector<std::string>;

struct HostKitFixture : ::testing::Test, tavrin::test::HostKitHarness {
  tavrin::LogCapture log;
  std::vector<std::string> links;
  std::vector<ServerStatus> statuses;
  int lockRequests = 0;

  HostKitFixture() {
    events->onStatus = [this](const ServerStatus& status) {
      EXPECT_TRUE(queues.main->isCurrent());
      statuses.push_back(status);
    };
    events->onLockRequested = [this] { ++lockRequests; };
    kit->start([this](const std::string& link) { links.push_back(link); });
    timeline->runDue();
  }
};

TEST_F(HostKitFixture, StartAnnouncesTheLoopbackLinkWithTheStoredToken) {
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].rfind("corvane://127.0.0.1:", 0), 0u) << links[0];
  EXPECT_NE(links[0].find("t=" + token()), std::string::npos);
  EXPECT_FALSE(log.contains(token()));
}

TEST_F(HostKitFixture, ADeviceIsServedByTheSessionAndItsFeatures) {
  auto client = device();
  EXPECT_EQ(fresh(client), (Names{"hello", "screenLocked"}));
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ServerStatus::Connected>(statuses[0].value));
  const auto calls = screen->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "start 1920 30 8.00"), calls.end());

  // The curtain control: no curtain here, so a raise is refused.
  say(client, ClientMessage::Curtain{true, false});
  EXPECT_EQ(fresh(client), Names{"curtain"});
  // The relays: the lock and the input source reach the device.
  kit->setLocked(true);
  kit->setInputJapanese(true);
  timeline->runDue();
  EXPECT_EQ(fresh(client), (Names{"screenLocked", "inputJapanese"}));

  kit->disconnectAll();
  timeline->runDue();
  EXPECT_TRUE(client->ended());
  EXPECT_EQ(statuses.back(), ServerStatus{ServerStatus::Waiting{}});
  EXPECT_TRUE(log.contains("disconnected: 127.0.0.1 (lost)"));
}

}  // namespace
}  // namespace qel
