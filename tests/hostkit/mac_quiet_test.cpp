#include "hostkit/session/mac_quiet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "hostkit/input/screen_lock.h"
#include "platform/fake/defaults.h"
#include "platform/fake/output_mute.h"
#include "platform/fake/screen_locker.h"

namespace qel {
namespace mac_quiet_test {

using Words = std::vector<std::string>;
using Output = platform::fake::OutputMute::Output;

constexpr platform::OutputMute::Device speakers = 3;
constexpr platform::OutputMute::Device headphones = 4;
constexpr const char* stays = "sound: the phone went; this computer stays muted";
constexpr const char* cannot = "sound: the phone went; this output cannot be muted";
constexpr const char* unmuted = "sound: unmuted this computer, left muted by us";

struct QuietCase {
  const char* name;
  Output output;
  // What happens to the outputs between the device going and the give-back.
  std::function<void(platform::fake::OutputMute&)> meanwhile;
  std::optional<bool> mutedAfterKeep;
  bool remembered;
  std::optional<bool> mutedAfterGiveBack;
  Words lines;
};

const std::vector<QuietCase> quietCases = {
    {"MutedAndGivenBack", {}, nullptr, true, true, false, {stays, unmuted}},
    {"TheUsersOwnMuteIsLeftAlone", {.muted = true}, nullptr, true, false, true, {}},
    {"UnmutedByHandMeanwhile",
     {},
     [](auto& outputs) { outputs.userMutes(speakers, false); },
     true,
     true,
     false,
     {stays}},
    {"UnpluggedBeforeTheGiveBack",
     {},
     [](auto& outputs) { outputs.unplug(speakers); },
     true,
     true,
     std::nullopt,
     {stays}},
    {"NoSettableMute", {.settable = false}, nullptr, false, false, false, {cannot}},
    {"SettableCheckFails", {.settable = std::nullopt}, nullptr, false, false, false, {cannot}},
    // Remembered all the same: a mute that lands after its answer was
    // given up on is undone by the give-back, which finds it unmuted here.
    {"SettingFails", {.setFails = true}, nullptr, false, true, false, {cannot, cannot}},
    // Without a mute control its state cannot be read: left alone quietly.
    {"NoMuteControl", {.hasMute = false}, nullptr, false, false, false, {}},
    {"MuteUnreadable", {.muted = std::nullopt}, nullptr, std::nullopt, false, std::nullopt, {}},
};

class MacQuietCases : public ::testing::TestWithParam<QuietCase> {};

TEST_P(MacQuietCases, KeepsQuietAndGivesBackOnlyItsOwnMute) {
  const auto& c = GetParam();
  auto outputs = std::make_shared<platform::fake::OutputMute>();
  auto defaults = std::make_shared<platform::fake::Defaults>();
  auto output = c.output;
  output.uid = "speakers-uid";
  outputs->put(speakers, output);
  outputs->put(headphones, {.uid = "headphones-uid"});
  outputs->setDefault(speakers);
  MacQuiet quiet(outputs, defaults);
  tavrin::LogCapture log;

  quiet.keepQuiet();
  EXPECT_EQ(outputs->mutedNow(speakers), c.mutedAfterKeep);
  EXPECT_EQ(defaults->string(MacQuiet::mutedOutputKey).has_value(), c.remembered);
  // A second keep-quiet finds the output muted already and changes nothing.
  if (c.remembered) quiet.keepQuiet();
  if (c.meanwhile) c.meanwhile(*outputs);

  quiet.giveBack();
  EXPECT_EQ(outputs->mutedNow(speakers), c.mutedAfterGiveBack);
  EXPECT_FALSE(defaults->stored(MacQuiet::mutedOutputKey));
  EXPECT_EQ(outputs->mutedNow(headphones), false);
  // Given back at most once.
  quiet.giveBack();
  EXPECT_EQ(outputs->mutedNow(speakers), c.mutedAfterGiveBack);
  EXPECT_EQ(log.lines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, MacQuietCases, ::testing::ValuesIn(quietCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The speakers, the default output, kept quiet by a run before.
struct MacQuietLeft : ::testing::Test {
  std::shared_ptr<platform::fake::OutputMute> outputs = std::make_shared<platform::fake::OutputMute>();
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();

  void SetUp() override {
    outputs->put(speakers, {.uid = "speakers-uid"});
    outputs->setDefault(speakers);
    MacQuiet(outputs, defaults).keepQuiet();
  }
};

TEST_F(MacQuietLeft, AMuteLeftByAnEarlierRunIsFoundByItsUidAfterTheNumbersChanged) {
  // The sound server restarted: the same output under another number.
  outputs->unplug(speakers);
  outputs->put(9, {.uid = "speakers-uid", .muted = true});
  outputs->setDefault(9);

  MacQuiet(outputs, defaults).giveBack();
  EXPECT_EQ(outputs->mutedNow(9), false);
}

// At a launch before the sound server is reached the output is kept in
// mind, and given back once the outputs read.
TEST_F(MacQuietLeft, AnOutputThatCannotBeReadYetIsKeptForTheNextTry) {
  ASSERT_EQ(outputs->mutedNow(speakers), true);

  MacQuiet next(outputs, defaults);
  outputs->setReadable(false);
  EXPECT_FALSE(next.giveBack());
  EXPECT_TRUE(defaults->stored(MacQuiet::mutedOutputKey));
  outputs->setReadable(true);
  EXPECT_TRUE(next.giveBack());
  EXPECT_EQ(outputs->mutedNow(speakers), false);
  EXPECT_FALSE(defaults->stored(MacQuiet::mutedOutputKey));
}

TEST(MacQuiet, NoDefaultOutputOrNoUidDoesNothing) {
  auto outputs = std::make_shared<platform::fake::OutputMute>();
  auto defaults = std::make_shared<platform::fake::Defaults>();
  outputs->put(speakers, {.uid = "speakers-uid"});
  tavrin::LogCapture log;
  MacQuiet quiet(outputs, defaults);
  quiet.keepQuiet();       // no default output
  outputs->setDefault(7);  // a default that is no output
  quiet.keepQuiet();
  EXPECT_TRUE(outputs->sets().empty());
  EXPECT_FALSE(defaults->stored(MacQuiet::mutedOutputKey));
  EXPECT_TRUE(log.lines().empty());
}

// Keep-quiet and give-back racing on two threads never leave the output
// muted with nothing remembered, nor remember an output that is not muted.
TEST(MacQuiet, RacingCallsKeepTheMuteAndItsMemoryTogether) {
  tavrin::LogCapture log;
  for (int round = 0; round < 200; ++round) {
    auto outputs = std::make_shared<platform::fake::OutputMute>();
    auto defaults = std::make_shared<platform::fake::Defaults>();
    outputs->put(speakers, {.uid = "speakers-uid"});
    outputs->setDefault(speakers);
    MacQuiet quiet(outputs, defaults);
    // Remembered, then unmuted by hand: both calls have work to do.
    quiet.keepQuiet();
    outputs->userMutes(speakers, false);
    std::thread giver([&] { quiet.giveBack(); });
    quiet.keepQuiet();
    giver.join();
    const bool remembered = defaults->string(MacQuiet::mutedOutputKey).has_value();
    ASSERT_EQ(outputs->mutedNow(speakers), remembered) << "round " << round;
  }
}

struct LockCase {
  const char* name;
  std::optional<int> immediate;
  std::optional<int> fallback;
  Words calls;
  Words lines;
};

// The same order as the device's own lock action: a session manager that
// refuses (no session) is followed by the screen saver, and a lock that did
// not happen is logged as such.
TEST(ScreenLock, LocksWithTheSessionManagerElseTheScreenSaverAndSaysWhenItCannot) {
  const std::string neither = "screen lock failed: neither loginctl nor xdg-screensaver is installed";
  const LockCase cases[] = {
      {"locked", 0, 0, {"immediate"}, {"lock: locked this computer (0)"}},
      {"refused, then the screen saver",
       1,
       0,
       {"immediate", "fallback"},
       {"lock screen call answered 1; trying xdg-screensaver", "lock: sent xdg-screensaver lock"}},
      {"no loginctl", std::nullopt, 0, {"immediate", "fallback"}, {"lock: sent xdg-screensaver lock"}},
      {"both refuse",
       1,
       3,
       {"immediate", "fallback"},
       {"lock screen call answered 1; trying xdg-screensaver", "screen lock failed: xdg-screensaver answered 3",
        "lock: could not lock this computer"}},
      {"refused, no screen saver",
       1,
       std::nullopt,
       {"immediate", "fallback"},
       {"lock screen call answered 1; trying xdg-screensaver", "screen lock failed: no xdg-screensaver",
        "lock: could not lock this computer"}},
      {"neither",
       std::nullopt,
       std::nullopt,
       {"immediate", "fallback"},
       {neither, "lock: could not lock this computer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::ScreenLocker locker;
    locker.answer(c.immediate, c.fallback);
    tavrin::LogCapture log;
    ScreenLock::lockNow(&locker);
    EXPECT_EQ(locker.calls(), c.calls);
    EXPECT_EQ(log.lines(), c.lines);
  }
  tavrin::LogCapture log;
  ScreenLock::lockNow(nullptr);
  EXPECT_EQ(log.lines(), (Words{neither, "lock: could not lock this computer"}));
}

}  // namespace mac_quiet_test
}  // namespace qel
