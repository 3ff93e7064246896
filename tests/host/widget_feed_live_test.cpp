// The desktop widget's feed as the headless host keeps it: written at
// launch, and again after a device puts a text on the shelf.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "client/shelf_connection.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/widget_snapshot.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/file_keychain.h"
#include "tests/host/host_process.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace widget_feed_live_test {

using tavrin::WidgetSnapshot;
using tavrin::client::ShelfConnection;
using tavrin::test::waitUntil;

TEST(WidgetFeedLive, TheHeadlessHostWritesTheFeedAtLaunchAndAfterAShelfChange) {
  tavrin::test::TempHome home;
  HostProcess host({.home = home.root(), .arguments = {"--headless"}});
  ASSERT_TRUE(host.running());
  ASSERT_TRUE(host.waitForLink()) << host.link();
  const auto container = home.paths().groupContainer(std::string(WidgetSnapshot::groupID));
  ASSERT_TRUE(waitUntil([&] { return WidgetSnapshot::read(container).has_value(); }, 20));
  EXPECT_EQ(WidgetSnapshot::read(container), WidgetSnapshot{});

  const auto token = TokenStore(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile())).token();
  ASSERT_TRUE(token);
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto queue = tavrin::AsioQueue::make(pool, "device shelf");
  auto shelf = ShelfConnection::make(
      {queue, std::make_shared<tavrin::SystemClock>(), std::make_shared<platform::linux::BeastDialer>(pool)},
      tavrin::ConnectionTarget{"127.0.0.1", host.port(), *token});
  tavrin::test::runOn(*queue, [&] { shelf->start(); });
  ASSERT_TRUE(waitUntil(
      [&] { return tavrin::test::runOn(*queue, [&] { return shelf->state() == ShelfConnection::State::live; }); }));
  tavrin::test::runOn(*queue, [&] { shelf->putText("  \nfrom the device/phone\nsecond line", "Pixel"); });
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto feed = WidgetSnapshot::read(container);
        return feed && feed->rows.size() == 1;
      },
      20));
  const auto row = WidgetSnapshot::read(container)->rows.at(0);
  EXPECT_EQ(row.title, "from the device/phone");
  EXPECT_EQ(row.kind, WidgetSnapshot::Row::Kind::text);
  EXPECT_EQ(row.from, "Pixel");
  EXPECT_FALSE(row.thumb);

  tavrin::test::runOn(*queue, [&] { shelf->stop(); });
  const auto status = host.terminate(SIGTERM, 20);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  pool->stop();
}

}  // namespace widget_feed_live_test
}  // namespace qel::app
