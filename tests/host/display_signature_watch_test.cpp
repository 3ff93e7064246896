#include "host/display_signature_watch.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"

namespace qel::app {
namespace display_signature_watch_test {

using Signature = DisplaySignatureWatch::Signature;

struct DisplaySignatureWatchTest : ::testing::Test {
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  std::vector<tavrin::DisplayInfo> displays{{1, 1920, 1080, true, false}};
  int comparisons = 0;
  int changes = 0;
  std::shared_ptr<DisplaySignatureWatch> watch = DisplaySignatureWatch::make(
      main,
      [this] {
        ++comparisons;
        return DisplaySignatureWatch::signature(displays);
      },
      [this] { ++changes; });
  // The first signature is taken at construction.
  void SetUp() override { comparisons = 0; }
};

TEST_F(DisplaySignatureWatchTest, TheSignatureHasIdsWholeSizesAndTheMainDisplayButNoPositions) {
  EXPECT_EQ(DisplaySignatureWatch::signature({{7, 1440.6, 900.2, true, true}, {42, 1280, 800, false, false}}),
            (Signature{"7 1440x900 true", "42 1280x800 false"}));
}

TEST_F(DisplaySignatureWatchTest, ABurstLeadsToOneComparisonAfterTheLastNotification) {
  for (int i = 0; i < 3; ++i) {
    watch->notified();
    timeline->advance(0.3);
  }
  EXPECT_EQ(comparisons, 0);
  timeline->advance(0.49);  // 0.79 s after the third
  EXPECT_EQ(comparisons, 0);
  timeline->advance(0.02);
  EXPECT_EQ(comparisons, 1);
  EXPECT_EQ(changes, 0);
}

TEST_F(DisplaySignatureWatchTest, OnlyARealChangeIsTold) {
  struct Step {
    const char* what;
    std::vector<tavrin::DisplayInfo> displays;
    int changesAfter;
  };
  const Step steps[] = {
      {"moved, same size", {{1, 1920, 1080, true, false}}, 0},
      {"a fraction of a point more", {{1, 1920.4, 1080, true, false}}, 0},
      {"a mode change", {{1, 1280, 720, true, false}}, 1},
      {"the same again", {{1, 1280, 720, true, false}}, 1},
      {"a display added", {{1, 1280, 720, true, false}, {2, 800, 600, false, false}}, 2},
      {"the other one made main", {{1, 1280, 720, false, false}, {2, 800, 600, true, false}}, 3},
      {"one taken away", {{2, 800, 600, true, false}}, 4},
  };
  for (const auto& step : steps) {
    displays = step.displays;
    watch->notified();
    timeline->advance(1);
    EXPECT_EQ(changes, step.changesAfter) << step.what;
  }
}

TEST_F(DisplaySignatureWatchTest, NothingRunsOnceTheWatchIsGone) {
  watch->notified();
  watch.reset();
  timeline->advance(1);
  EXPECT_EQ(comparisons, 0);
}

}  // namespace display_signature_watch_test
}  // namespace qel::app
