#include <gtest/gtest.h>

#include "hostkit/stream/stuck_sound_watch.h"

namespace qel {
namespace stuck_sound_watch_test {

TEST(StuckSoundWatch, FortySeventhRepeatInARowIsStuck) {
  StuckSoundWatch watch;
  // 64 distinct buffers fill the memory; none repeats yet.
  for (uint64_t f = 0; f < 64; ++f) EXPECT_FALSE(watch.feed(f, false));
  // Cycling through values still within the last 64 repeats every time.
  for (int i = 1; i <= 46; ++i) EXPECT_FALSE(watch.feed(uint64_t(i % 64), false)) << i;
  EXPECT_TRUE(watch.feed(47, false));
  EXPECT_EQ(watch.repeats(), 0);
  EXPECT_FALSE(watch.feed(48, false));  // counting starts again
  EXPECT_EQ(watch.repeats(), 1);
}

TEST(StuckSoundWatch, NewSoundOrSilenceResetsTheCount) {
  StuckSoundWatch watch;
  auto repeatSeven = [&](int times) {
    for (int i = 0; i < times; ++i) EXPECT_FALSE(watch.feed(7, false));
  };
  repeatSeven(47);  // the first is new, then 46 repeats
  EXPECT_EQ(watch.repeats(), 46);
  EXPECT_FALSE(watch.feed(1000, false));  // a new print
  EXPECT_EQ(watch.repeats(), 0);
  repeatSeven(46);
  EXPECT_FALSE(watch.feed(7, true));  // silence between repeats
  EXPECT_EQ(watch.repeats(), 0);
  repeatSeven(46);
  EXPECT_TRUE(watch.feed(7, false));
  // Repeated digital silence never counts.
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(watch.feed(5, true));
  EXPECT_EQ(watch.recent().size(), StuckSoundWatch::kept);
}

TEST(StuckSoundWatch, ForgetsPrintsOlderThanSixtyFour) {
  StuckSoundWatch watch;
  watch.feed(1, false);
  for (uint64_t f = 100; f < 164; ++f) watch.feed(f, false);
  watch.feed(1, false);  // pushed out: new again
  EXPECT_EQ(watch.repeats(), 0);
  watch.feed(1, false);
  EXPECT_EQ(watch.repeats(), 1);
}

TEST(StuckSoundWatch, FingerprintIsFnv1aOverEveryBuffer) {
  tavrin::AudioBuffer empty;
  EXPECT_EQ(StuckSoundWatch::fingerprint(empty), StuckSoundWatch::fnvOffsetBasis);
  tavrin::AudioBuffer letters;
  letters.buffers = {{'a'}, {}, {'b'}};
  // Published FNV-1a 64 value of "ab"; empty buffers are skipped.
  EXPECT_EQ(StuckSoundWatch::fingerprint(letters), 0x089c4407b545986aULL);
  tavrin::AudioBuffer a;
  a.buffers = {{'a'}};
  EXPECT_EQ(StuckSoundWatch::fingerprint(a), 0xaf63dc4c8601ec8cULL);
}

}  // namespace stuck_sound_watch_test
}  // namespace qel
