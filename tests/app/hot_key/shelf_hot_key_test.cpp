#include "app/hot_key/shelf_hot_key.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/fake/global_hot_key.h"

namespace qel::app {
namespace shelf_hot_key_test {

using Choice = ShelfHotKeyChoice;

class ShelfHotKeyTest : public ::testing::Test {
 protected:
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::GlobalHotKey> key = std::make_shared<platform::fake::GlobalHotKey>();
  int presses = 0;
  std::shared_ptr<ShelfHotKey> hotKey = ShelfHotKey::make(main, key, [this] { ++presses; });
};

TEST_F(ShelfHotKeyTest, APressReachesTheMainQueueWhileRegisteredOnly) {
  EXPECT_FALSE(key->held);
  ASSERT_TRUE(hotKey->registerChoice(Choice::defaultChoice()));
  EXPECT_EQ(key->held, (platform::fake::GlobalHotKey::Combination{9, 6144}));
  ASSERT_TRUE(key->press());
  EXPECT_EQ(presses, 0);
  main->runDue();
  EXPECT_EQ(presses, 1);
  hotKey->unregister();
  EXPECT_FALSE(key->press());
  // Registering again replaces; off gives back and answers true.
  hotKey->registerChoice({40, 2304, "K"});
  hotKey->registerChoice({41, 2304, "L"});
  EXPECT_EQ(key->held, (platform::fake::GlobalHotKey::Combination{41, 2304}));
  EXPECT_TRUE(hotKey->registerChoice(Choice::off()));
  EXPECT_FALSE(key->held);
  EXPECT_EQ(key->grabs.size(), 3u);
}

TEST_F(ShelfHotKeyTest, ACombinationHeldElsewhereIsTakenWithOneLogLineUntilAnotherIsChosen) {
  tavrin::LogCapture log;
  key->elsewhere.insert({9, 6144});
  EXPECT_FALSE(hotKey->registerChoice(Choice::defaultChoice()));
  EXPECT_EQ(hotKey->current(), Choice::defaultChoice());
  EXPECT_TRUE(hotKey->taken());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"shelf hot key Ctrl+Alt+V is taken (10)"});
  // A pause keeps what it knew.
  hotKey->unregister();
  EXPECT_TRUE(hotKey->taken());
  EXPECT_EQ(hotKey->current(), Choice::defaultChoice());
  EXPECT_TRUE(hotKey->registerChoice({40, 2304, "K"}));
  EXPECT_FALSE(hotKey->taken());
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ShelfHotKeyTest, APressAfterTheHotKeyWentDoesNothing) {
  hotKey->registerChoice(Choice::defaultChoice());
  key->press();
  hotKey.reset();
  main->runDue();
  EXPECT_EQ(presses, 0);
}

using ShelfHotKeyDeathTest = ShelfHotKeyTest;

// Only the presses come from elsewhere.
TEST_F(ShelfHotKeyDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([this] { hotKey->registerChoice(Choice::defaultChoice()); }).join(),
               "runs off its queue main");
  EXPECT_DEATH(std::thread([this] { hotKey->unregister(); }).join(), "runs off its queue main");
  hotKey->registerChoice(Choice::defaultChoice());
  std::thread([this] { EXPECT_TRUE(key->press()); }).join();
  main->runDue();
  EXPECT_EQ(presses, 1);
}

}  // namespace shelf_hot_key_test
}  // namespace qel::app
