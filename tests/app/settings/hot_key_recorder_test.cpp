// The hot-key recorder's state over a stand-in key monitor, without Qt.
#include "app/settings/hot_key_recorder.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "platform/fake/key_layout.h"
#include "platform/fake/key_monitor.h"
#include "platform/input_event.h"

namespace qel::app {
namespace hot_key_recorder_test {

namespace flag = platform::flag;

// The test plays the main queue.
struct RecorderRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::KeyMonitor> monitor = std::make_shared<platform::fake::KeyMonitor>();
  std::shared_ptr<platform::fake::KeyLayout> layout = std::make_shared<platform::fake::KeyLayout>();
  // Every call in order: "pause:1", "pause:0", "record:<text>", "beep".
  std::vector<std::string> calls;
  std::shared_ptr<HotKeyRecorder> recorder;

  explicit RecorderRig(ShelfHotKeyChoice choice = ShelfHotKeyChoice::defaultChoice()) {
    layout->setCharacter(9, "v");
    layout->setCharacter(0, "a");
    recorder = HotKeyRecorder::make(
        main, {monitor, layout, [this] { calls.push_back("beep"); }}, choice,
        [this](bool on) { calls.push_back(on ? "pause:1" : "pause:0"); },
        [this](const ShelfHotKeyChoice& c) { calls.push_back("record:" + c.text()); });
  }
  bool press(uint16_t code, uint64_t flags = 0) { return monitor->press({code, flags, ""}); }
};

TEST(HotKeyRecorderTest, EscapeEndsRecordingWithoutARecord) {
  RecorderRig rig;
  rig.recorder->clickMain();
  EXPECT_TRUE(rig.recorder->listening());
  EXPECT_EQ(rig.recorder->buttonTitle(), "キーを押してください…");
  EXPECT_EQ(rig.monitor->installed(), 1u);
  // Caps Lock does not make Escape something else.
  EXPECT_TRUE(rig.press(53, flag::alphaShift));
  EXPECT_FALSE(rig.recorder->listening());
  EXPECT_EQ(rig.monitor->installed(), 0u);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pause:1", "pause:0"}));
  EXPECT_EQ(rig.recorder->buttonTitle(), "Ctrl+Alt+V");
}

TEST(HotKeyRecorderTest, AKeyWithoutCommandOptionOrControlShowsTheHintAndRecordingGoesOn) {
  const struct {
    const char* name;
    uint16_t code;
    uint64_t flags;
  } cases[] = {
      {"shift escape", 53, flag::shift},
      {"a letter alone", 0, 0},
      {"shift and a letter", 0, flag::shift},
  };
  for (const auto& c : cases) {
    RecorderRig rig;
    rig.recorder->clickMain();
    EXPECT_FALSE(rig.recorder->shownHint()) << c.name;
    EXPECT_TRUE(rig.press(c.code, c.flags)) << c.name << ": the press is swallowed";
    EXPECT_TRUE(rig.recorder->listening()) << c.name;
    EXPECT_EQ(rig.recorder->shownHint(), "Ctrl・Alt・Super のどれかと一緒に") << c.name;
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"pause:1", "beep"})) << c.name;
    EXPECT_EQ(rig.monitor->installed(), 1u) << c.name;
  }
}

TEST(HotKeyRecorderTest, AValidCombinationResumesTheOldKeyThenRecordsTheNewOne) {
  RecorderRig rig(ShelfHotKeyChoice::off());
  rig.recorder->clickMain();
  rig.press(0, flag::shift);
  ASSERT_TRUE(rig.recorder->shownHint());
  EXPECT_TRUE(rig.press(9, flag::control | flag::option));
  EXPECT_FALSE(rig.recorder->listening());
  EXPECT_EQ(rig.monitor->installed(), 0u);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pause:1", "beep", "pause:0", "record:9:6144:V"}));
  // The hint is hidden while idle and gone at the next start.
  EXPECT_FALSE(rig.recorder->shownHint());
  rig.recorder->clickMain();
  EXPECT_FALSE(rig.recorder->shownHint());
  // The button shows the new title once the page passes it back.
  rig.recorder->clickMain();
  rig.recorder->setChoice({9, ShelfHotKeyChoice::control | ShelfHotKeyChoice::option, "V"});
  EXPECT_EQ(rig.recorder->buttonTitle(), "Ctrl+Alt+V");
}

TEST(HotKeyRecorderTest, ASecondClickOrLeavingThePageEndsRecordingOnce) {
  for (const bool leave : {false, true}) {
    RecorderRig rig;
    rig.recorder->clickMain();
    if (leave)
      rig.recorder->hidden();
    else
      rig.recorder->clickMain();
    rig.recorder->hidden();
    EXPECT_FALSE(rig.recorder->listening());
    EXPECT_FALSE(rig.recorder->monitoring());
    EXPECT_EQ(rig.monitor->installed(), 0u);
    EXPECT_EQ(rig.calls, (std::vector<std::string>{"pause:1", "pause:0"})) << leave;
    EXPECT_FALSE(rig.press(9, flag::control)) << "nothing swallows keys any more";
  }
  // A control that goes away while recording gives everything back too.
  RecorderRig rig;
  rig.recorder->clickMain();
  rig.recorder.reset();
  EXPECT_EQ(rig.monitor->installed(), 0u);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pause:1", "pause:0"}));
}

TEST(HotKeyRecorderTest, TheClearButtonShowsOnlyWhileTheKeyIsOnAndIdle) {
  RecorderRig on;
  EXPECT_TRUE(on.recorder->showsClear());
  on.recorder->clickMain();
  EXPECT_FALSE(on.recorder->showsClear());
  on.recorder->clickMain();
  on.recorder->clickClear();
  EXPECT_EQ(on.calls.back(), "record:off");
  RecorderRig off(ShelfHotKeyChoice::off());
  EXPECT_FALSE(off.recorder->showsClear());
  EXPECT_EQ(off.recorder->buttonTitle(), "使わない");
}

TEST(HotKeyRecorderTest, AnUnknownKeyOrNoMonitorRecordsNothing) {
  RecorderRig rig;
  rig.recorder->clickMain();
  EXPECT_TRUE(rig.monitor->press({std::nullopt, flag::control, ""}));
  EXPECT_TRUE(rig.recorder->listening());
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"pause:1", "beep"}));
  // Without a monitor recording still starts and ends cleanly.
  RecorderRig refused;
  refused.monitor->refuses = true;
  refused.recorder->clickMain();
  EXPECT_FALSE(refused.recorder->monitoring());
  refused.recorder->clickMain();
  EXPECT_EQ(refused.calls, (std::vector<std::string>{"pause:1", "pause:0"}));
}

}  // namespace hot_key_recorder_test
}  // namespace qel::app
