#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/manual_queue.h"
#include "tests/support/wait.h"

namespace tavrin {
namespace queue_test {

TEST(ManualQueue, RunsSameTimeWorkInPostingOrderAndNestedPosts) {
  auto queue = ManualQueue::make();
  std::vector<int> order;
  queue->postAfter(1, [&] { order.push_back(3); });
  queue->post([&] {
    order.push_back(1);
    queue->post([&] { order.push_back(2); });  // posted while running: same time, after the others
  });
  queue->postAfter(1, [&] {
    order.push_back(4);
    queue->postAfter(0.5, [&] { order.push_back(5); });  // falls due inside the advanced span
  });
  queue->advance(0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  queue->advance(2);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(ManualQueue, NeverRunsWorkEarlyAndKeepsTimeAtEachItem) {
  auto queue = ManualQueue::make("q", ManualTimeline::make(0));
  ManualClock clock(queue->timeline());
  std::vector<double> seen;
  queue->postAfter(60, [&] { seen.push_back(clock.uptime()); });
  queue->postAfter(10, [&] { seen.push_back(clock.uptime()); });
  queue->advance(9.999);
  EXPECT_TRUE(seen.empty());
  queue->advance(0.001);
  EXPECT_EQ(seen, (std::vector<double>{10}));
  queue->advance(49.9);
  EXPECT_EQ(seen.size(), 1u);
  queue->advance(1);
  EXPECT_EQ(seen, (std::vector<double>{10, 60}));
  EXPECT_DOUBLE_EQ(clock.uptime(), 60.9);
}

TEST(ManualQueue, CancelsOneShotAndRepeatingWork) {
  auto queue = ManualQueue::make();
  int once = 0, repeated = 0;
  auto oneShot = queue->postAfter(1, [&] { ++once; });
  auto timer = queue->every(2, [&] { ++repeated; });
  oneShot.cancel();
  queue->advance(6.5);
  EXPECT_EQ(once, 0);
  EXPECT_EQ(repeated, 3);
  timer.cancel();
  queue->advance(10);
  EXPECT_EQ(repeated, 3);
  EXPECT_EQ(queue->timeline()->pending(), 0u);
}

TEST(ManualQueue, RepeatingWorkCanCancelItself) {
  auto queue = ManualQueue::make();
  int runs = 0;
  TaskHandle timer;
  timer = queue->every(1, [&] {
    if (++runs == 2) timer.cancel();
  });
  queue->advance(5);
  EXPECT_EQ(runs, 2);
}

TEST(ManualQueue, QueuesOnOneTimelineInterleaveByTime) {
  auto timeline = ManualTimeline::make();
  auto a = ManualQueue::make("a", timeline);
  auto b = ManualQueue::make("b", timeline);
  std::vector<std::string> order;
  a->postAfter(2, [&] { order.push_back("a2"); });
  b->postAfter(1, [&] {
    EXPECT_TRUE(b->isCurrent());
    EXPECT_FALSE(a->isCurrent());
    order.push_back("b1");
  });
  a->advance(3);
  EXPECT_EQ(order, (std::vector<std::string>{"b1", "a2"}));
}

TEST(AsioQueue, NeverRunsTwoItemsOfOneQueueAtOnce) {
  auto pool = std::make_shared<ThreadPool>(4);
  auto queue = AsioQueue::make(pool, "tavrin.test");
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  constexpr int perThread = 2000;
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < perThread; ++i) {
        queue->post([&] {
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          EXPECT_TRUE(queue->isCurrent());
          inside.fetch_sub(1);
          done.fetch_add(1);
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(test::waitUntil([&] { return done.load() == 4 * perThread; }));
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(queue->isCurrent());
}

// A hand-over from another queue's item runs on its queue, in order with
// what was posted there, and only once that item has ended; from a thread
// outside the pool it is a plain post.
TEST(AsioQueue, PostNextRunsOnItsQueueInOrderOnceTheCallersItemEnds) {
  auto pool = std::make_shared<ThreadPool>(4);
  auto from = AsioQueue::make(pool, "tavrin.from");
  auto to = AsioQueue::make(pool, "tavrin.to");
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<bool> callerEnded{false};
  std::atomic<int> early{0};
  std::atomic<int> elsewhere{0};
  auto record = [&](int i) {
    return [&, i] {
      if (!to->isCurrent()) elsewhere.fetch_add(1);
      std::lock_guard lock(mutex);
      order.push_back(i);
    };
  };
  from->post([&] {
    for (int i = 0; i < 50; ++i) {
      if (i % 2 == 0) {
        to->postNext([&, work = record(i)] {
          if (!callerEnded) early.fetch_add(1);
          work();
        });
      } else {
        to->post(record(i));
      }
    }
    callerEnded = true;
  });
  auto ran = [&](size_t count) {
    return test::waitUntil([&] {
      std::lock_guard lock(mutex);
      return order.size() == count;
    });
  };
  ASSERT_TRUE(ran(50));
  // The first hand-over held the queue's later posts behind it until the
  // caller's item ended.
  EXPECT_EQ(early.load(), 0);
  to->postNext(record(50));
  ASSERT_TRUE(ran(51));
  EXPECT_EQ(elsewhere.load(), 0);
  std::vector<int> expected(51);
  for (int i = 0; i <= 50; ++i) expected[size_t(i)] = i;
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, expected);
}

TEST(AsioQueue, PostAfterFiresAfterItsDelayAndCancelStopsIt) {
  auto pool = std::make_shared<ThreadPool>(2);
  auto queue = AsioQueue::make(pool, "tavrin.test");
  SystemClock clock;
  const double start = clock.uptime();
  std::atomic<double> firedAt{0};
  std::atomic<bool> cancelledRan{false};
  auto cancelled = queue->postAfter(0.02, [&] { cancelledRan = true; });
  cancelled.cancel();
  queue->postAfter(0.05, [&] { firedAt = clock.uptime(); });
  ASSERT_TRUE(test::waitUntil([&] { return firedAt.load() != 0; }));
  EXPECT_GE(firedAt.load() - start, 0.05);
  EXPECT_FALSE(cancelledRan.load());
}

TEST(AsioQueue, EveryRepeatsUntilCancelled) {
  auto pool = std::make_shared<ThreadPool>(2);
  auto queue = AsioQueue::make(pool, "tavrin.test");
  std::atomic<int> runs{0};
  auto timer = queue->every(0.005, [&] { runs.fetch_add(1); });
  ASSERT_TRUE(test::waitUntil([&] { return runs.load() >= 3; }));
  timer.cancel();
  // After the cancel has reached the queue, no further run happens.
  std::atomic<bool> flushed{false};
  queue->post([&] { flushed = true; });
  ASSERT_TRUE(test::waitUntil([&] { return flushed.load(); }));
  const int after = runs.load();
  std::atomic<bool> later{false};
  queue->postAfter(0.03, [&] { later = true; });
  ASSERT_TRUE(test::waitUntil([&] { return later.load(); }));
  EXPECT_EQ(runs.load(), after);
}

TEST(AsioQueue, StopWaitsOnlyForTheWorkInHandAndDestroysTheBacklog) {
  auto pool = std::make_shared<ThreadPool>(2);
  auto queue = AsioQueue::make(pool, "tavrin.test");
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  queue->post([&] {
    started = true;
    while (!release) std::this_thread::yield();
  });
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  for (int i = 0; i < 100000; ++i) queue->post([&ran, held] { ran.fetch_add(1); });
  queue->postAfter(0, [&ran, held] { ran.fetch_add(1); });
  held.reset();
  ASSERT_TRUE(test::waitUntil([&] { return started.load(); }));
  std::thread stopper([&] { pool->stop(); });
  ASSERT_TRUE(test::waitUntil([&] { return pool->stopping(); }));
  release = true;
  stopper.join();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_TRUE(watch.expired());
}

TEST(AsioQueue, APoolLetGoByItsOwnWorkKeepsItsContextUntilThatWorkEnds) {
  auto pool = std::make_shared<ThreadPool>(1);
  std::weak_ptr<boost::asio::io_context> context = pool->sharedContext();
  auto queue = AsioQueue::make(std::move(pool), "tavrin.test");
  std::atomic<bool> go{false};
  std::atomic<int> contextDuringWork{-1};
  queue->post([&, holder = queue]() mutable {
    while (!go) std::this_thread::yield();
    // The queue, and with it the pool, goes here, on the pool's own thread.
    holder.reset();
    contextDuringWork = context.expired() ? 0 : 1;
  });
  queue.reset();
  go = true;
  ASSERT_TRUE(test::waitUntil([&] { return contextDuringWork.load() >= 0; }));
  EXPECT_EQ(contextDuringWork.load(), 1);
  // Freed once the thread has left it, not kept for good.
  EXPECT_TRUE(test::waitUntil([&] { return context.expired(); }));
}

}  // namespace queue_test
}  // namespace tavrin
