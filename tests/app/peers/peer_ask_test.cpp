// The share question belongs to the main queue: the kit asks through
// asking(), which carries the question there; a direct call from another
// thread stops the process.
#include "app/peers/peer_ask.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/manual_queue.h"
#include "tests/support/recording_alerts.h"

namespace qel::app {
namespace peer_ask_test {

TEST(PeerAskDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto main = tavrin::ManualQueue::make("main");
  tavrin::test::RecordingAlerts recorded;
  auto ask = PeerAsk::make(recorded.make(main), main);
  EXPECT_DEATH(std::thread([&] { ask->ask("Studio", [](bool) {}); }).join(), "runs off its queue main");
  // Through asking() the question is carried to the main queue.
  std::optional<bool> answer;
  std::thread([asking = PeerAsk::asking(ask), &answer] {
    asking("id-studio", "Studio", [&answer](bool yes) { answer = yes; });
  }).join();
  main->runDue();
  ASSERT_EQ(recorded.windows.size(), 1u);
  recorded.windows[0]->handlers.pressed(1);
  EXPECT_EQ(answer, true);
}

}  // namespace peer_ask_test
}  // namespace qel::app
