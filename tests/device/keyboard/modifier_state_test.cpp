#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device/keyboard/modifier_state.h"

namespace tavrin {
namespace modifier_state_test {

using Mode = ModifierState::Mode;

// One step of a touch sequence.
struct Step {
  enum Kind { press, release, releaseTapping, abandon, toggleCaps, keyPress, clearAll } kind;
  ModifierKey key = ModifierKey::shift;
  double at = 0;
};

Step press(ModifierKey key = ModifierKey::shift) { return {Step::press, key}; }
Step release(double at, ModifierKey key = ModifierKey::shift) { return {Step::release, key, at}; }
Step releaseTapping(ModifierKey key = ModifierKey::shift) { return {Step::releaseTapping, key}; }
Step abandon(ModifierKey key = ModifierKey::shift) { return {Step::abandon, key}; }
// A clean tap: a touch down and up.
std::vector<Step> tap(double at, ModifierKey key = ModifierKey::shift) { return {press(key), release(at, key)}; }
const Step keyPress{Step::keyPress};
const Step toggleCaps{Step::toggleCaps};
const Step clearAll{Step::clearAll};

struct Case {
  std::string name;
  std::vector<std::vector<Step>> steps;
  // What each key press sends, and each releaseTapping answers.
  std::vector<Modifiers> sent;
  std::vector<bool> taps;
  Modifiers activeAfter;
  std::optional<Mode> shiftMode;
};

constexpr Modifiers shift = Modifiers::shift;

TEST(ModifierState, TouchSequences) {
  const Case cases[] = {
      {"a tap applies to the next key only", {tap(10.00), {keyPress, keyPress}}, {shift, {}}, {}, {}, std::nullopt},
      {"a second tap at the window's end locks", {tap(10.00), tap(10.35)}, {}, {}, shift, Mode::locked},
      {"the window includes its end exactly", {tap(0.50), tap(0.85)}, {}, {}, shift, Mode::locked},
      {"a second tap after the window ends it", {tap(10.00), tap(10.36)}, {}, {}, {}, std::nullopt},
      {"locked survives key presses; the next tap ends it",
       {tap(10.0), tap(10.2), {keyPress, keyPress, keyPress}, tap(30.0)},
       {shift, shift, shift},
       {},
       {},
       std::nullopt},
      {"held while a key is pressed leaves nothing sticky",
       {{press(), keyPress, release(10)}, {keyPress}},
       {shift, {}},
       {},
       {},
       std::nullopt},
      {"two touches, one released: still held", {{press(), press(), release(10)}}, {}, {}, shift, std::nullopt},
      {"two touches both released: a tap", {{press(), press(), release(10), release(10.1)}}, {}, {}, shift, Mode::once},
      {"two touches with a key between: nothing sticky",
       {{press(), press(), release(10), keyPress, release(10.2)}},
       {shift},
       {},
       {},
       std::nullopt},
      {"abandon leaves the modifier off",
       {{press(ModifierKey::option), abandon(ModifierKey::option), keyPress}},
       {Modifiers{}},
       {},
       {},
       std::nullopt},
      {"abandon forgets the use while held",
       {{press(), keyPress, abandon()}, tap(12.0)},
       {shift},
       {},
       shift,
       Mode::once},
      {"caps lock is shift without a mode and survives key presses",
       {{toggleCaps, keyPress, keyPress}},
       {shift, shift},
       {},
       shift,
       std::nullopt},
      {"a release never pressed is a tap", {{release(5)}}, {}, {}, shift, Mode::once},
      {"releaseTapping of a clean tap ends a locked modifier",
       {tap(1.0), tap(1.1), {press(), releaseTapping()}},
       {},
       {true},
       {},
       std::nullopt},
      {"releaseTapping never makes a modifier sticky", {{press(), releaseTapping()}}, {}, {true}, {}, std::nullopt},
      {"releaseTapping after use while held is no tap",
       {tap(1.0), tap(1.1), {press(), keyPress, releaseTapping()}},
       {shift},
       {false},
       shift,
       Mode::locked},
      {"modifiers join for the next key",
       {tap(1.0, ModifierKey::command),
        {press(ModifierKey::option), keyPress, release(2.0, ModifierKey::option)},
        {keyPress}},
       {Modifiers{Modifiers::command, Modifiers::option}, {}},
       {},
       {},
       std::nullopt},
      {"clearAll ends everything",
       {tap(1.0), tap(1.1), {toggleCaps, press(ModifierKey::control), clearAll, keyPress}},
       {Modifiers{}},
       {},
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModifierState state;
    std::vector<Modifiers> sent;
    std::vector<bool> taps;
    for (const auto& group : c.steps) {
      for (const auto& step : group) {
        switch (step.kind) {
          case Step::press:
            state.press(step.key);
            break;
          case Step::release:
            state.release(step.key, step.at);
            break;
          case Step::releaseTapping:
            taps.push_back(state.releaseTapping(step.key));
            break;
          case Step::abandon:
            state.abandon(step.key);
            break;
          case Step::toggleCaps:
            state.toggleCaps();
            break;
          case Step::keyPress:
            sent.push_back(state.consumeForKeyPress());
            break;
          case Step::clearAll:
            state.clearAll();
            break;
        }
      }
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(taps, c.taps);
    EXPECT_EQ(state.active(), c.activeAfter);
    EXPECT_EQ(state.mode(ModifierKey::shift), c.shiftMode);
  }
}

TEST(ModifierState, HeldLockedAndEngaged) {
  ModifierState state;
  state.toggleCaps();
  EXPECT_TRUE(state.capsLocked());
  EXPECT_TRUE(state.isLocked(ModifierKey::shift));
  EXPECT_TRUE(state.isEngaged(ModifierKey::shift));
  EXPECT_EQ(state.mode(ModifierKey::shift), std::nullopt);
  EXPECT_EQ(state.held(), Modifiers{});

  state.press(ModifierKey::command);
  EXPECT_EQ(state.held(), Modifiers::command);
  EXPECT_TRUE(state.isEngaged(ModifierKey::command));
  EXPECT_FALSE(state.isLocked(ModifierKey::command));
  state.release(ModifierKey::command, 1.0);
  state.press(ModifierKey::command);
  state.release(ModifierKey::command, 1.2);
  EXPECT_TRUE(state.isLocked(ModifierKey::command));
  EXPECT_EQ(state.held(), Modifiers{});

  state.toggleCaps();
  EXPECT_FALSE(state.isLocked(ModifierKey::shift));
  EXPECT_FALSE(state.isEngaged(ModifierKey::option));
}

}  // namespace modifier_state_test
}  // namespace tavrin
