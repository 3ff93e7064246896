#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/audio/jitter_schedule.h"

namespace tavrin {
namespace jitter_schedule_test {

using Play = JitterSchedule::Play;
using Drop = JitterSchedule::Drop;

TEST(JitterSchedule, SizesFollowTheRateAndTheCeiling) {
  const JitterSchedule normal(48000, 0.45);
  EXPECT_EQ(normal.minCushion(), 2880);
  EXPECT_EQ(normal.maxCushion(), 21600);
  EXPECT_EQ(normal.step(), 2880);
  EXPECT_EQ(normal.slack(), 5760);
  EXPECT_EQ(normal.calm(), 720000);
  EXPECT_EQ(normal.cushion(), 4800);
  EXPECT_EQ(normal.ahead(), 0);
  EXPECT_FALSE(normal.next());
  EXPECT_EQ(JitterSchedule(48000, 0.15).maxCushion(), 7200);
  // A ceiling below the floor is the floor.
  EXPECT_EQ(JitterSchedule(48000, 0.01).maxCushion(), 2880);
}

struct Step {
  int64_t frames;
  int64_t now;
  JitterSchedule::Decision decision;
  int64_t cushion;
  int64_t ahead;
  int dropouts = 0;
  int dropped = 0;
  // reset() before this step.
  bool resetFirst = false;
};

struct Scenario {
  std::string name;
  double maxDelay;
  std::vector<Step> steps;
};

TEST(JitterSchedule, PlacesBuffers) {
  const std::vector<Scenario> scenarios = {
      {"a start, then a buffer that follows on",
       0.45,
       {{1024, 1000, Play{5800}, 4800, 5824}, {1024, 2000, Play{6824}, 4800, 5848}}},
      {"running dry grows the cushion by a step from now",
       0.45,
       {{1024, 1000, Play{5800}, 4800, 5824}, {1024, 6825, Play{14505}, 7680, 8704, 1}}},
      {"consecutive dropouts grow the cushion up to the ceiling and it stays there",
       0.45,
       {{1024, 0, Play{4800}, 4800, 5824},
        {1024, 5825, Play{13505}, 7680, 8704, 1},
        {1024, 14530, Play{25090}, 10560, 11584, 2},
        {1024, 26115, Play{39555}, 13440, 14464, 3},
        {1024, 40580, Play{56900}, 16320, 17344, 4},
        {1024, 57925, Play{77125}, 19200, 20224, 5},
        {1024, 78150, Play{99750}, 21600, 22624, 6},
        {1024, 100775, Play{122375}, 21600, 22624, 7}}},
      {"with the low ceiling the first dropout reaches it",
       0.15,
       {{1024, 0, Play{4800}, 4800, 5824},
        {1024, 5825, Play{13025}, 7200, 8224, 1},
        {1024, 14050, Play{21250}, 7200, 8224, 2}}},
      {"a buffer that ends exactly cushion plus slack ahead still plays",
       0.45,
       {{1024, 0, Play{4800}, 4800, 5824}, {4736, 0, Play{5824}, 4800, 10560}, {1024, 0, Play{10560}, 4800, 11584}}},
      {"one frame further ahead is dropped and its time skipped",
       0.45,
       {{1024, 0, Play{4800}, 4800, 5824},
        {4737, 0, Play{5824}, 4800, 10561},
        {1024, 0, Drop{}, 4800, 10561, 0, 1},
        {1024, 1, Play{10561}, 4800, 11584, 0, 1}}},
      {"after a calm spell the cushion shrinks by half a step, not a frame before",
       0.45,
       {{1024, 0, Play{4800}, 4800, 5824},
        {720000, 10000, Play{17680}, 7680, 727680, 1},
        {1024, 729999, Play{737680}, 7680, 8705, 1},
        {1024, 730000, Play{738704}, 6240, 9728, 1}}},
      {"shrinking stops at the floor",
       0.45,
       {{10000000, 0, Play{4800}, 4800, 10004800},
        {1, 720000, Drop{}, 3360, 9284800, 0, 1},
        {1, 1440000, Drop{}, 2880, 8564800, 0, 2},
        {1, 2160000, Drop{}, 2880, 7844800, 0, 3}}},
      {"after reset a late buffer is a fresh start, not a dropout",
       0.45,
       {{1024, 0, Play{4800}, 4800, 5824}, {1024, 100000, Play{104800}, 4800, 5824, 0, 0, true}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    JitterSchedule schedule(48000, scenario.maxDelay);
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = scenario.steps[i];
      if (step.resetFirst) {
        schedule.reset();
        EXPECT_FALSE(schedule.next());
        EXPECT_EQ(schedule.ahead(), 0);
      }
      EXPECT_EQ(schedule.place(step.frames, step.now), step.decision);
      EXPECT_EQ(schedule.cushion(), step.cushion);
      EXPECT_EQ(schedule.ahead(), step.ahead);
      EXPECT_EQ(schedule.dropouts(), step.dropouts);
      EXPECT_EQ(schedule.dropped(), step.dropped);
    }
  }
}

TEST(JitterSchedule, NextPointsPastTheLastPlayedBuffer) {
  JitterSchedule schedule(48000, 0.45);
  schedule.place(1024, 1000);
  EXPECT_EQ(schedule.next(), 6824);
  schedule.place(1024, 2000);
  EXPECT_EQ(schedule.next(), 7848);
}

}  // namespace jitter_schedule_test
}  // namespace tavrin
