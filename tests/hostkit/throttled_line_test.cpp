#include "hostkit/session/throttled_line.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/manual_queue.h"

namespace qel {
namespace throttled_line_test {

struct Written {
  double at;
  std::string line;
  bool operator==(const Written&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Written& w) { return out << w.at << " " << w.line; }

// Writes line i at times[i] (seconds from the start) and returns what the
// log showed, and when.
std::vector<Written> replay(int burst, const std::vector<double>& times, double until) {
  auto timeline = tavrin::ManualTimeline::make();
  auto queue = tavrin::ManualQueue::make("log", timeline);
  const double start = timeline->now();
  std::vector<Written> written;
  auto previous = tavrin::Log::setSink([&](std::string_view line) {
    written.push_back({timeline->now() - start, std::string(line)});
  });
  {
    ThrottledLine line(queue, std::make_shared<tavrin::ManualClock>(timeline), "things", 1, burst);
    for (size_t i = 0; i < times.size(); ++i) {
      timeline->advance(start + times[i] - timeline->now());
      line.write("line " + std::to_string(i));
    }
    timeline->advance(start + until - timeline->now());
  }
  tavrin::Log::setSink(previous);
  return written;
}

TEST(ThrottledLine, WritesABurstAtOnceAndSumsUpTheRestOfEachPeriod) {
  struct Case {
    const char* what;
    int burst;
    std::vector<double> times;
    std::vector<Written> expected;
  };
  const std::vector<Case> cases = {
      {"lines a period apart are all written", 1, {0, 1, 2.5}, {{0, "line 0"}, {1, "line 1"}, {2.5, "line 2"}}},
      {"one held line is written as it was", 1, {0, 0.5}, {{0, "line 0"}, {1, "line 1"}}},
      {"the held ones end in the last with a count",
       1,
       {0, 0.1, 0.2, 0.3},
       {{0, "line 0"}, {1, "line 3 (and 2 more things)"}}},
      {"a burst goes out at once", 3, {0, 0, 0.5}, {{0, "line 0"}, {0, "line 1"}, {0.5, "line 2"}}},
      {"past the burst, held to the period's end",
       2,
       {0, 0, 0, 0.2},
       {{0, "line 0"}, {0, "line 1"}, {1, "line 3 (and 1 more things)"}}},
      // While the flood goes on, each period after the summary gives one line.
      {"a flood past the burst makes one line a period",
       2,
       {0, 0, 0, 1.2, 1.5, 1.9, 2.4},
       {{0, "line 0"}, {0, "line 1"}, {1, "line 2"}, {2, "line 5 (and 2 more things)"}, {3, "line 6"}}},
      {"after a quiet period the burst is back",
       2,
       {0, 0, 0, 3, 3},
       {{0, "line 0"}, {0, "line 1"}, {1, "line 2"}, {3, "line 3"}, {3, "line 4"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(replay(c.burst, c.times, 10), c.expected) << c.what;
}

TEST(ThrottledLine, AFiveSecondFloodStaysAFewLinesAndCountsEveryOne) {
  for (int burst : {1, 5}) {
    std::vector<double> times;
    for (int i = 0; i < 50'000; ++i) times.push_back(i * 0.0001);
    const auto written = replay(burst, times, 10);
    EXPECT_LE(written.size(), size_t(burst + 6)) << burst;
    EXPECT_EQ(written.back().line.rfind("line 49999 (and ", 0), 0u) << burst;
    int64_t told = 0;
    for (const auto& w : written) {
      const auto more = w.line.find("(and ");
      told += 1 + (more == std::string::npos ? 0 : std::stoll(w.line.substr(more + 5)));
    }
    EXPECT_EQ(told, 50'000) << burst;
  }
}

}  // namespace throttled_line_test
}  // namespace qel
