#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/log_queue.h"
#include "core/log_repeats.h"

namespace tavrin {
namespace log_test {

using Lines = std::vector<std::string>;

TEST(LogRepeats, CollapsesIdenticalLinesWithinASecond) {
  struct Step {
    std::string line;
    double time;
    Lines written;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    double expireAt;
    std::optional<std::string> expired;
  };
  const std::vector<Case> cases = {
      {"different lines pass", {{"a", 0, {"a"}}, {"b", 0.1, {"b"}}, {"a", 0.2, {"a"}}}, 5, std::nullopt},
      {"repeats counted, told when another line comes",
       {{"a", 0, {"a"}}, {"a", 0.1, {}}, {"a", 0.2, {}}, {"b", 0.3, {"a (repeated 2 times)", "b"}}},
       5,
       std::nullopt},
      {"repeats told when the second is over", {{"a", 0, {"a"}}, {"a", 0.5, {}}}, 1.0, "a (repeated 1 time)"},
      {"nothing told before the second is over", {{"a", 0, {"a"}}, {"a", 0.5, {}}}, 0.99, std::nullopt},
      {"a repeat after the window starts a new one",
       {{"a", 0, {"a"}}, {"a", 0.5, {}}, {"a", 1.0, {"a (repeated 1 time)", "a"}}, {"a", 1.5, {}}},
       2.0,
       "a (repeated 1 time)"},
      {"a clock set back ends the window",
       {{"a", 100, {"a"}}, {"a", 100.5, {}}, {"a", 50, {"a (repeated 1 time)", "a"}}},
       50.5,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogRepeats repeats;
    for (const auto& step : c.steps) EXPECT_EQ(repeats.add(step.line, step.time), step.written) << step.line;
    EXPECT_EQ(repeats.expire(c.expireAt), c.expired);
  }
}

TEST(LogRepeats, DeadlineOnlyWhileACountWaits) {
  LogRepeats repeats(1.0);
  EXPECT_EQ(repeats.deadline(), std::nullopt);
  repeats.add("a", 10);
  EXPECT_EQ(repeats.deadline(), std::nullopt);
  repeats.add("a", 10.2);
  EXPECT_EQ(repeats.deadline(), 11.0);
  EXPECT_TRUE(repeats.expire(11.0));
  EXPECT_EQ(repeats.deadline(), std::nullopt);
  EXPECT_EQ(repeats.expire(20), std::nullopt);
}

TEST(LogQueue, DropsWhatDoesNotFitAndSaysWhereLinesWereLost) {
  LogQueue queue(3, 1000);
  EXPECT_TRUE(queue.push("one", 1));
  EXPECT_TRUE(queue.push("two", 2));
  EXPECT_TRUE(queue.push("three", 3));
  EXPECT_FALSE(queue.push("four", 4));
  EXPECT_FALSE(queue.push("five", 5));
  auto taken = queue.take(0);
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[2].line, "three");
  // Nothing came after the drops: the count ends the list.
  EXPECT_TRUE(taken[3].countOnly);
  EXPECT_EQ(taken[3].droppedBefore, 2u);

  EXPECT_TRUE(queue.push("six", 6));
  EXPECT_TRUE(queue.push("seven", 7));
  EXPECT_TRUE(queue.push("eight", 8));
  EXPECT_FALSE(queue.push("nine", 9));
  EXPECT_TRUE(queue.take(0).size() == 4u);
  EXPECT_EQ(queue.dropped(), 3u);

  // The count travels with the next line that gets in.
  LogQueue small(1, 1000);
  small.push("a", 1);
  small.push("b", 2);
  EXPECT_EQ(small.take(0), (std::vector<LogQueue::Entry>{{"a", 1, 0, false}, {"", 0, 1, true}}));
  small.push("c", 3);
  small.push("d", 4);
  small.take(0);
  EXPECT_TRUE(small.push("e", 5));
  EXPECT_EQ(small.take(0), (std::vector<LogQueue::Entry>{{"e", 5, 0, false}}));
}

TEST(LogQueue, BoundedInBytesToo) {
  LogQueue queue(100, 10);
  EXPECT_TRUE(queue.push("12345", 0));
  EXPECT_FALSE(queue.push("123456", 0));
  EXPECT_TRUE(queue.push("12345", 0));
  EXPECT_FALSE(queue.push("1", 0));
  EXPECT_EQ(queue.take(0).size(), 3u);
  EXPECT_TRUE(queue.push(std::string(10, 'x'), 0));
}

}  // namespace log_test
}  // namespace tavrin
