#include "platform/qt/qt_main_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/qt_loop.h"

namespace tavrin {
namespace qt_main_queue_test {

QCoreApplication& application() { return test::coreApplication(); }

bool spinUntil(const std::function<bool()>& done, double seconds = 10.0) {
  application();
  return test::spinUntil(done, seconds);
}

TEST(QtMainQueue, WorkFromAnyThreadRunsInOrderOnTheLoopThread) {
  application();
  auto queue = QtMainQueue::make("main");
  std::vector<int> order;
  std::atomic<int> ran{0};
  bool wasCurrent = true;
  const auto loopThread = std::this_thread::get_id();
  bool onLoopThread = true;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      queue->post([&, i] {
        order.push_back(i);
        wasCurrent = wasCurrent && queue->isCurrent();
        onLoopThread = onLoopThread && std::this_thread::get_id() == loopThread;
        ++ran;
      });
    }
  });
  poster.join();
  ASSERT_TRUE(spinUntil([&] { return ran == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(wasCurrent);
  EXPECT_TRUE(onLoopThread);
  // Outside its items: on its own thread (a toolkit event's handler), and
  // nowhere else.
  EXPECT_TRUE(queue->isCurrent());
  bool elsewhere = true;
  std::thread([&] { elsewhere = queue->isCurrent(); }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(queue->label(), "main");
}

TEST(QtMainQueue, DelayedWorkRunsOnceAndACancelledTaskNever) {
  auto queue = QtMainQueue::make();
  int later = 0;
  int cancelled = 0;
  int repeats = 0;
  queue->postAfter(0.01, [&] { ++later; });
  TaskHandle dropped = queue->postAfter(0.0, [&] { ++cancelled; });
  dropped.cancel();
  TaskHandle ticking = queue->every(0.005, [&] { ++repeats; });
  ASSERT_TRUE(spinUntil([&] { return later == 1 && repeats >= 3; }));
  ticking.cancel();
  const int seen = repeats;
  // Work posted after the cancel runs after any tick already due, so once it
  // has run no further tick may follow.
  bool marker = false;
  queue->postAfter(0.05, [&] { marker = true; });
  ASSERT_TRUE(spinUntil([&] { return marker; }));
  EXPECT_EQ(later, 1);
  EXPECT_EQ(cancelled, 0);
  EXPECT_LE(repeats, seen + 1);
}

TEST(QtMainQueue, WorkLeftWhenTheQueueEndsIsDropped) {
  auto queue = QtMainQueue::make();
  bool ran = false;
  queue->post([&] { ran = true; });
  queue->postAfter(0.0, [&] { ran = true; });
  queue.reset();
  auto other = QtMainQueue::make();
  bool drained = false;
  other->postAfter(0.02, [&] { drained = true; });
  ASSERT_TRUE(spinUntil([&] { return drained; }));
  EXPECT_FALSE(ran);
}

// Closing drops waiting work at once, on the loop's thread, and what it
// held may post again as it goes (dropped too); nothing of it ever runs.
TEST(QtMainQueue, ClosingDropsWaitingWorkNowAndLaterWorkAtOnce) {
  application();
  auto queue = QtMainQueue::make();
  int ran = 0;
  int dropped = 0;
  // Counts its drop, and posts once more as it goes.
  struct Held {
    std::shared_ptr<QtMainQueue> queue;
    int* dropped;
    ~Held() {
      ++*dropped;
      if (queue) queue->post([] {});
    }
  };
  auto held = std::make_shared<Held>(queue, &dropped);
  queue->post([held, &ran] { ++ran; });
  queue->postAfter(0, [&ran] { ++ran; });
  held.reset();
  EXPECT_EQ(dropped, 0);
  queue->close();
  EXPECT_EQ(dropped, 1);
  queue->post([&ran] { ++ran; });
  const auto later = queue->postAfter(0, [&ran] { ++ran; });
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ran, 0);
}

TEST(QtMainQueue, WorkThatThrowsDoesNotStopTheLoop) {
  auto queue = QtMainQueue::make();
  bool after = false;
  queue->post([] { throw std::runtime_error("boom"); });
  queue->post([&] { after = true; });
  EXPECT_TRUE(spinUntil([&] { return after; }));
}

}  // namespace qt_main_queue_test
}  // namespace tavrin
