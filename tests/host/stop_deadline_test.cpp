#include "host/stop_deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "tests/support/wait.h"

namespace qel::app {
namespace stop_deadline_test {

// What the deadline handed over, from its own thread.
struct Expiries {
  std::mutex mutex;
  std::vector<std::string> waitedFor;
  std::function<void(const std::string&)> record() {
    return [this](const std::string& what) {
      std::lock_guard lock(mutex);
      waitedFor.push_back(what);
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return waitedFor;
  }
};

TEST(StopDeadline, AStopThatHangsHandsOverWhatItLastWaitedFor) {
  Expiries expiries;
  StopDeadline deadline(0.2, expiries.record());
  deadline.waitingFor("the event loop to end");
  deadline.waitingFor("the host to stop");
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return !expiries.seen().empty(); }, 10));
  EXPECT_EQ(expiries.seen(), std::vector<std::string>{"the host to stop"});
}

TEST(StopDeadline, NothingExpiresWhenTheStopEndsInTimeOrNeverBegins) {
  Expiries expiries;
  { StopDeadline unbegun(0.01, expiries.record()); }
  {
    StopDeadline done(0.3, expiries.record());
    done.waitingFor("the host to stop");
    done.finish();
    // Once finished, a late step begins nothing.
    done.waitingFor("the windows to close");
  }
  EXPECT_TRUE(expiries.seen().empty());
}

}  // namespace stop_deadline_test
}  // namespace qel::app
