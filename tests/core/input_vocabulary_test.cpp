#include <gtest/gtest.h>

#include <unordered_set>

#include "core/host_os.h"
#include "core/input_vocabulary.h"
#include "core/wire_limits.h"

namespace tavrin {
namespace input_vocabulary_test {

TEST(Modifiers, SetOperations) {
  const Modifiers commandShift{Modifiers::command, Modifiers::shift};
  EXPECT_EQ(commandShift.rawValue, 9);
  EXPECT_EQ(Modifiers{}.rawValue, 0);
  EXPECT_TRUE(Modifiers{}.empty());
  EXPECT_EQ(Modifiers::function.rawValue, 16);
  EXPECT_EQ((Modifiers{Modifiers::shift, Modifiers::control, Modifiers::option}).rawValue, 7);

  EXPECT_TRUE(commandShift.contains(Modifiers::command));
  EXPECT_FALSE(commandShift.contains(Modifiers::option));
  EXPECT_TRUE(Modifiers::shift.isSubset(commandShift));
  EXPECT_TRUE(commandShift.isDisjoint(Modifiers::option));
  EXPECT_EQ(commandShift & Modifiers::shift, Modifiers::shift);
  EXPECT_EQ(commandShift ^ Modifiers::shift, Modifiers::command);
  EXPECT_EQ((commandShift | Modifiers::option).rawValue, 13);

  Modifiers held = commandShift;
  held.remove(Modifiers::command);
  held.insert(Modifiers::function);
  EXPECT_EQ(held.rawValue, 17);
  std::unordered_set<Modifiers> set{commandShift, Modifiers(9), Modifiers::shift};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Modifiers, WireForm) {
  EXPECT_EQ(wire::encode(Modifiers(255)), "255");
  EXPECT_EQ(wire::decode<Modifiers>("255"), Modifiers(255));
  EXPECT_EQ(wire::decode<Modifiers>("9"), (Modifiers{Modifiers::command, Modifiers::shift}));
  for (const char* bad : {"256", "-1", "1.5", "\"9\"", "true", "null"})
    EXPECT_FALSE(wire::decode<Modifiers>(bad)) << bad;
}

TEST(InputVocabulary, WordsMatchExactly) {
  EXPECT_EQ(fromRawValue<KeyboardLayoutKind>("jis"), KeyboardLayoutKind::jis);
  for (const char* bad : {"JIS", "Us", "", " us"}) EXPECT_FALSE(fromRawValue<KeyboardLayoutKind>(bad)) << bad;
  EXPECT_EQ(allCases<KeyboardLayoutKind>(), (std::array{KeyboardLayoutKind::us, KeyboardLayoutKind::jis}));

  EXPECT_EQ(fromRawValue<SystemAction>("showDesktop"), SystemAction::showDesktop);
  EXPECT_FALSE(fromRawValue<SystemAction>("missioncontrol"));
  const auto actions = allCases<SystemAction>();
  ASSERT_EQ(actions.size(), 8u);
  EXPECT_EQ(actions.front(), SystemAction::missionControl);
  EXPECT_EQ(actions.back(), SystemAction::lock);
  EXPECT_TRUE(std::equal(originalSystemActions.begin(), originalSystemActions.end(), actions.begin()));
  for (auto action : actions) EXPECT_EQ(fromRawValue<SystemAction>(rawValue(action)), action);

  EXPECT_EQ(wire::encode(ScrollPhase::momentumEnded), "\"momentumEnded\"");
  EXPECT_FALSE(wire::decode<ScrollPhase>("\"sideways\""));
  for (auto phase : allCases<ScrollPhase>()) {
    const bool middle = phase == ScrollPhase::changed || phase == ScrollPhase::momentumChanged;
    EXPECT_EQ(isMiddle(phase), middle) << rawValue(phase);
    EXPECT_EQ(wire::decode<ScrollPhase>(*wire::encode(phase)), phase);
  }
}

TEST(InputVocabulary, WireLimits) {
  EXPECT_EQ(Wire::defaultPort, 5290);
  EXPECT_EQ(Wire::maxClientMessageBytes, 65536);
  EXPECT_EQ(Wire::maxTextLength, 4000);
  EXPECT_EQ(Wire::maxPointerDelta, 10000.0);
  EXPECT_EQ(Wire::maxClipboardBytes, 48000);
  EXPECT_EQ(Wire::maxUnlockPasswordBytes, 1024);
}

TEST(HostOS, WordsTitlesAndKinds) {
  EXPECT_EQ(fromRawValue<HostOS>("windows"), HostOS::windows);
  for (const char* bad : {"Windows", " windows", "", "macOS"}) EXPECT_FALSE(fromRawValue<HostOS>(bad)) << bad;
  EXPECT_EQ(allCases<HostOS>(), (std::array{HostOS::mac, HostOS::windows, HostOS::linux}));
  EXPECT_FALSE(isPC(HostOS::mac));
  EXPECT_TRUE(isPC(HostOS::windows));
  EXPECT_TRUE(isPC(HostOS::linux));
  EXPECT_EQ(title(HostOS::mac), "Mac");
  EXPECT_EQ(title(HostOS::windows), "Windows");
  EXPECT_EQ(title(HostOS::linux), "Linux");
  EXPECT_EQ(wire::encode(HostOS::linux), "\"linux\"");
  EXPECT_FALSE(wire::decode<HostOS>("\"Linux\""));
}

}  // namespace input_vocabulary_test
}  // namespace tavrin
