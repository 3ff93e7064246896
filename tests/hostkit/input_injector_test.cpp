#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <tuple>

#include "core/asio_queue.h"
#include "core/client_message.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/input/input_injector.h"
#include "platform/fake/environment.h"
#include "tests/support/wait.h"

namespace qel {
namespace input_injector_test {

using platform::EventKind;
using platform::InputEvent;
using platform::MouseButton;
using platform::Point;
using tavrin::ClientMessage;
using tavrin::KeyboardLayoutKind;
using tavrin::Modifiers;
using tavrin::ScrollPhase;
using M = ClientMessage;

class InputInjectorTest : public ::testing::Test {
 protected:
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> input = tavrin::ManualQueue::make("tavrin.input", timeline);
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  platform::fake::Environment env;
  tavrin::Rect shown{0, 0, 1512, 982};
  std::vector<tavrin::SystemAction> actions;
  std::shared_ptr<InputInjector> injector = InputInjector::make({
      .queue = input,
      .main = main,
      .clock = std::make_shared<tavrin::ManualClock>(timeline),
      .poster = env.eventPoster(),
      .keyboards = env.keyboardHardware(),
      .inputSources = env.inputSources(),
      .shownBounds = [this] { return shown; },
      .systemAction = [this](tavrin::SystemAction a, SpaceSwitcher&) { actions.push_back(a); },
      .spaces = nullptr,
  });

  void SetUp() override {
    env.events()->setPointer(Point{500, 500});
    env.sources()->add({"us", {"en"}, true});
    env.sources()->setCurrent("us");
    env.sources()->setASCIICapable("us");
  }

  // Hands messages to the injector and lets every queue run what is due.
  void send(std::initializer_list<ClientMessage> messages) {
    for (auto& m : messages) injector->handle(m);
    timeline->runDue();
  }
  void releaseAll() {
    injector->releaseAll();
    timeline->runDue();
  }
  std::vector<InputEvent> taken() { return env.events()->take(); }
  InputEvent only() {
    auto events = taken();
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? InputEvent{} : events.front();
  }
  static M key(uint16_t code, bool down, Modifiers modifiers = {}, bool repeat = false) {
    return M::Key{code, down, repeat, modifiers};
  }
  static M button(bool down, bool right = false, Modifiers modifiers = {}) { return M::Button{right, down, modifiers}; }
  // Kind, key code and flags of each event, for comparing sequences.
  using Brief = std::tuple<EventKind, uint16_t, uint64_t>;
  static std::vector<Brief> brief(const std::vector<InputEvent>& events) {
    std::vector<Brief> out;
    for (auto& e : events) out.emplace_back(e.kind, e.keyCode, e.flags);
    return out;
  }
};

// MARK: dispatch and queue

TEST_F(InputInjectorTest, HandleOnlyEnqueues) {
  injector->handle(M::MoveTo{0.5, 0.5});
  injector->handle(key(1, true));
  EXPECT_EQ(env.events()->count(), 0u);
  input->runDue();
  EXPECT_EQ(env.events()->count(), 2u);
}

TEST_F(InputInjectorTest, SystemActionsGoToTheirPerformerAndOtherCasesAreIgnored) {
  send({M::System{tavrin::SystemAction::lock}, M::Ping{1.0}, M::Refresh{}});
  EXPECT_EQ(actions, (std::vector<tavrin::SystemAction>{tavrin::SystemAction::lock}));
  EXPECT_TRUE(taken().empty());
}

// MARK: pointer

TEST_F(InputInjectorTest, MoveToMapsFractionsOntoTheShownAreaAndStaysInside) {
  shown = {100, -200, 1920, 1080};
  send({M::MoveTo{0, 0}});
  auto first = only();
  EXPECT_EQ(first.kind, EventKind::mouseMoved);
  EXPECT_EQ(first.location, (Point{100, -200}));
  EXPECT_EQ(first.deltaX, -400);
  EXPECT_EQ(first.deltaY, -700);
  send({M::MoveTo{1, 1}});
  EXPECT_EQ(only().location, (Point{2019, 879}));
  send({M::MoveTo{0.5, 0.25}});
  EXPECT_EQ(only().location, (Point{1060, 70}));
}

TEST_F(InputInjectorTest, RelativeMovesStopAtTheLastPixelWithTheClampedDelta) {
  send({M::Move{2000, -10000}});
  auto e = only();
  EXPECT_EQ(e.location, (Point{1511, 0}));
  EXPECT_EQ(e.deltaX, 1011);
  EXPECT_EQ(e.deltaY, -500);
  EXPECT_EQ(e.flags, 0u);
}

TEST_F(InputInjectorTest, DeltasRoundHalvesAwayFromZero) {
  send({M::Move{2.5, -2.5}});
  auto e = only();
  EXPECT_EQ(e.location, (Point{502.5, 497.5}));
  EXPECT_EQ(e.deltaX, 3);
  EXPECT_EQ(e.deltaY, -3);
}

TEST_F(InputInjectorTest, ThePostedPointStandsForThePointerForAFifthOfASecond) {
  env.events()->setFollowsEvents(false);  // the system pointer lags behind
  send({M::Move{10, 0}});
  timeline->advance(0.1);
  send({M::Move{10, 0}});
  auto events = taken();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].location, (Point{520, 500}));
  EXPECT_EQ(events[1].deltaX, 10);
  // Later the system's own position is read again.
  timeline->advance(0.2);
  send({M::Move{10, 0}});
  EXPECT_EQ(only().location, (Point{510, 500}));
  // With no readable pointer, the last posted point is used.
  env.events()->setPointer(std::nullopt);
  timeline->advance(1);
  send({M::Move{1, 1}});
  EXPECT_EQ(only().location, (Point{511, 501}));
}

TEST_F(InputInjectorTest, MovesWithAButtonHeldAreDrags) {
  send({button(true), M::Move{5, 5}, button(false), M::Move{5, 5}});
  auto events = taken();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].kind, EventKind::leftMouseDragged);
  EXPECT_EQ(events[1].button, MouseButton::left);
  EXPECT_EQ(events[3].kind, EventKind::mouseMoved);
  send({button(true, true), M::Move{5, 5}, button(false, true)});
  events = taken();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, EventKind::rightMouseDown);
  EXPECT_EQ(events[1].kind, EventKind::rightMouseDragged);
  EXPECT_EQ(events[1].button, MouseButton::right);
  EXPECT_EQ(events[2].kind, EventKind::rightMouseUp);
}

// MARK: buttons

TEST_F(InputInjectorTest, ClickStatesCountQuickNearbyPressesUpToThree) {
  env.events()->setDoubleClickInterval(0.5);
  std::vector<int64_t> states;
  for (int i = 0; i < 4; ++i) {
    send({button(true), button(false)});
    for (auto& e : taken()) states.push_back(e.clickState);
    timeline->advance(0.1);
    send({M::Move{2, 0}});
    taken();
  }
  EXPECT_EQ(states, (std::vector<int64_t>{1, 1, 2, 2, 3, 3, 3, 3}));
}

TEST_F(InputInjectorTest, ClickSequencesEnd) {
  env.events()->setDoubleClickInterval(0.5);
  auto stateOfNextDown = [&](std::initializer_list<ClientMessage> between, ClientMessage down) {
    send({button(true), button(false)});
    timeline->advance(0.1);
    send(between);
    taken();
    send({down});
    auto state = only().clickState;
    send({M::DragButton{false, {}}, button(false, true), button(false)});
    taken();
    timeline->advance(1);
    return state;
  };
  EXPECT_EQ(stateOfNextDown({M::Move{6, 0}}, button(true)), 1);  // 6 points away
  EXPECT_EQ(stateOfNextDown({M::Move{3, 4}}, button(true)), 2);  // exactly 5
  EXPECT_EQ(stateOfNextDown({}, button(true, true)), 1);         // the other button
  EXPECT_EQ(stateOfNextDown({}, M::DragButton{true, {}}), 1);    // a drag
  timeline->advance(1);
  send({button(true), button(false)});
  timeline->advance(0.6);
  send({button(true)});
  EXPECT_EQ(taken().back().clickState, 1);  // after the interval
}

TEST_F(InputInjectorTest, ButtonsCarryTheirModifiersAndAStrayUpIsPosted) {
  send({button(true, false, Modifiers{Modifiers::command, Modifiers::shift})});
  auto down = only();
  EXPECT_EQ(down.kind, EventKind::leftMouseDown);
  EXPECT_EQ(down.flags, 0x120000u);
  EXPECT_EQ(down.location, (Point{500, 500}));
  // An up of the right button, which is not held: posted, left stays held.
  send({button(false, true), M::Move{1, 0}});
  auto events = taken();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventKind::rightMouseUp);
  EXPECT_EQ(events[1].kind, EventKind::leftMouseDragged);
}

// MARK: scroll

TEST_F(InputInjectorTest, ScrollFractionsCarryWithinAGestureAndDropAtItsStart) {
  auto scroll = [](double dx, double dy, std::optional<ScrollPhase> phase) { return M::Scroll{dx, dy, phase}; };
  send({scroll(0, 0.4, ScrollPhase::changed), scroll(0, 0.4, ScrollPhase::changed)});
  EXPECT_TRUE(taken().empty());
  send({scroll(0, 0.4, ScrollPhase::changed)});
  auto e = only();
  EXPECT_EQ(e.kind, EventKind::scrollWheel);
  EXPECT_EQ(e.wheelY, 1);
  EXPECT_EQ(e.wheelX, 0);
  EXPECT_TRUE(e.continuous);
  EXPECT_EQ(e.scrollPhase, 4);
  // 0.2 is left: 0.8 more makes one pixel.
  send({scroll(0, 0.8, ScrollPhase::changed)});
  EXPECT_EQ(only().wheelY, 1);
  // A new gesture drops what was left; its start goes out even without a pixel.
  send({scroll(-0.7, 0.7, ScrollPhase::changed)});
  EXPECT_TRUE(taken().empty());
  send({scroll(-0.5, 0.5, ScrollPhase::began)});
  e = only();
  EXPECT_EQ(e.wheelX, 0);
  EXPECT_EQ(e.wheelY, 0);
  EXPECT_EQ(e.scrollPhase, 1);
  // Negative fractions truncate towards zero and carry with their sign.
  send({scroll(-0.6, 0, ScrollPhase::changed)});
  e = only();
  EXPECT_EQ(e.wheelX, -1);
  send({scroll(0, 0, ScrollPhase::ended)});
  e = only();
  EXPECT_EQ(e.scrollPhase, 8);
  EXPECT_EQ(e.wheelX, 0);
}

TEST_F(InputInjectorTest, ScrollWithoutPhaseKeepsFractionsAndSetsNoPhaseFields) {
  send({M::Scroll{0.5, -0.5, std::nullopt}});
  EXPECT_TRUE(taken().empty());
  send({M::Scroll{2.75, -3.75, std::nullopt}});
  auto e = only();
  EXPECT_EQ(e.wheelX, 3);
  EXPECT_EQ(e.wheelY, -4);
  EXPECT_FALSE(e.continuous);
  EXPECT_EQ(e.scrollPhase, 0);
  EXPECT_EQ(e.momentumPhase, 0);
}

TEST_F(InputInjectorTest, ScrollPhaseFields) {
  struct Case {
    ScrollPhase phase;
    int scrollPhase;
    int momentumPhase;
  };
  for (auto c : std::vector<Case>{{ScrollPhase::mayBegin, 32, 0},
                                  {ScrollPhase::began, 1, 0},
                                  {ScrollPhase::changed, 4, 0},
                                  {ScrollPhase::ended, 8, 0},
                                  {ScrollPhase::cancelled, 16, 0},
                                  {ScrollPhase::momentumBegan, 0, 1},
                                  {ScrollPhase::momentumChanged, 0, 2},
                                  {ScrollPhase::momentumEnded, 0, 3}}) {
    send({M::Scroll{0, 3, c.phase}});
    auto e = only();
    EXPECT_TRUE(e.continuous);
    EXPECT_EQ(e.scrollPhase, c.scrollPhase) << int(c.phase);
    EXPECT_EQ(e.momentumPhase, c.momentumPhase) << int(c.phase);
    EXPECT_EQ(e.wheelY, 3);
  }
  // Momentum steps below a pixel wait too; a momentum start drops the rest.
  send({M::Scroll{0, 0.9, ScrollPhase::momentumChanged}});
  EXPECT_TRUE(taken().empty());
  send({M::Scroll{0, 0.5, ScrollPhase::momentumBegan}});
  EXPECT_EQ(only().wheelY, 0);
}

// MARK: modifier keys and keys

TEST_F(InputInjectorTest, CapsLockFlipsOnDownsOnly) {
  send({key(57, true)});
  auto on = only();
  EXPECT_EQ(on.kind, EventKind::flagsChanged);
  EXPECT_EQ(on.keyCode, 57);
  EXPECT_EQ(on.flags, 0x10000u);
  send({key(57, false)});
  EXPECT_TRUE(taken().empty());
  send({key(0, true), key(0, false), M::Move{1, 0}, M::Scroll{0, 2, std::nullopt}});
  for (auto& e : taken()) EXPECT_EQ(e.flags, 0x10000u);
  send({key(57, true)});
  EXPECT_EQ(only().flags, 0u);
  send({key(0, true)});
  EXPECT_EQ(only().flags, 0u);
}

TEST_F(InputInjectorTest, HeldModifierKeysFlagEveryEvent) {
  send({key(56, true), key(0, true), key(0, false), key(56, false)});
  EXPECT_EQ(brief(taken()), (std::vector<Brief>{{EventKind::flagsChanged, 56, 0x20002},
                                                {EventKind::keyDown, 0, 0x20002},
                                                {EventKind::keyUp, 0, 0x20002},
                                                {EventKind::flagsChanged, 56, 0}}));

  send({key(61, true), key(58, true), key(0, true, Modifiers::control)});
  auto events = taken();
  EXPECT_EQ(events[1].flags, 0x80060u);
  EXPECT_EQ(events[2].flags, 0x80060u | 0x40000u);

  // Every modifier key, with the right and left bits of the physical key.
  send({key(61, false), key(58, false), key(0, false)});
  taken();
  struct Case {
    uint16_t code;
    uint64_t flags;
  };
  for (auto c : std::vector<Case>{{54, 0x100010},
                                  {55, 0x100008},
                                  {56, 0x20002},
                                  {58, 0x80020},
                                  {59, 0x40001},
                                  {60, 0x20004},
                                  {61, 0x80040},
                                  {62, 0x42000},
                                  {63, 0x800000}}) {
    send({key(c.code, true), button(true), button(false), key(c.code, false)});
    events = taken();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].flags, c.flags) << c.code;
    EXPECT_EQ(events[1].flags, c.flags) << c.code;
    EXPECT_EQ(events[3].flags, 0u) << c.code;
  }
}

TEST_F(InputInjectorTest, NavigationKeysCarryTheirMarks) {
  send({key(123, true, Modifiers::command)});
  EXPECT_EQ(only().flags, 0x100000u | 0xa00000u);
  send({key(96, true)});
  EXPECT_EQ(only().flags, 0x800000u);
  send({key(55, true), key(53, true)});
  EXPECT_EQ(taken().back().flags, 0x100008u);
}

TEST_F(InputInjectorTest, RepeatsAreMarkedAndKeysStayHeldUntilUp) {
  send({key(0, true), key(0, true, {}, true)});
  auto events = taken();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[0].autorepeat);
  EXPECT_TRUE(events[1].autorepeat);
  EXPECT_EQ(events[1].kind, EventKind::keyDown);
  releaseAll();
  auto up = only();
  EXPECT_EQ(up.kind, EventKind::keyUp);
  EXPECT_EQ(up.keyCode, 0);
  // An up, even marked as a repeat, carries no repeat and ends the hold.
  send({key(1, true), key(1, false, {}, true)});
  EXPECT_FALSE(taken().back().autorepeat);
  releaseAll();
  EXPECT_TRUE(taken().empty());
}

TEST_F(InputInjectorTest, AKeyThatCannotBeMadeIsNotHeldButAModifierStillCounts) {
  env.events()->setRefuse([](const InputEvent&) { return true; });
  send({key(0, true), key(56, true)});
  env.events()->setRefuse({});
  send({key(1, true)});
  EXPECT_EQ(only().flags, 0x20002u);
  releaseAll();
  auto events = taken();
  ASSERT_EQ(events.size(), 2u);  // key 1 up and shift's flags change; not key 0
  EXPECT_EQ(events[0].keyCode, 1);
  EXPECT_EQ(events[1].keyCode, 56);
}

// MARK: release

TEST_F(InputInjectorTest, ReleaseAllWithNothingHeldPostsNothingAndDropsScrollFractions) {
  send({M::Scroll{0, 0.6, ScrollPhase::changed}});
  releaseAll();
  EXPECT_TRUE(taken().empty());
  send({M::Scroll{0, 0.6, ScrollPhase::changed}});
  EXPECT_TRUE(taken().empty());
}

TEST_F(InputInjectorTest, ReleaseAllLetsGoOfKeysModifiersAndTheButton) {
  env.events()->setDoubleClickInterval(0.5);
  send({key(55, true), key(56, true), key(57, true), key(123, true), key(0, true), button(true), button(false),
        button(true)});
  taken();
  releaseAll();
  auto events = taken();
  EXPECT_EQ(brief(events), (std::vector<Brief>{{EventKind::keyUp, 0, 0},
                                               {EventKind::keyUp, 123, 0xa00000},
                                               {EventKind::flagsChanged, 55, 0},
                                               {EventKind::flagsChanged, 56, 0},
                                               {EventKind::leftMouseUp, 0, 0}}));
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[4].clickState, 2);
  // Nothing is held any more and caps lock is off.
  send({key(0, true), M::Move{1, 0}});
  events = taken();
  EXPECT_EQ(events[0].flags, 0u);
  EXPECT_EQ(events[1].kind, EventKind::mouseMoved);
  releaseAll();
  EXPECT_EQ(taken().size(), 1u);
  // The click history survives: a quick press continues the sequence.
  send({button(true)});
  EXPECT_EQ(only().clickState, 3);
}

// MARK: text

std::vector<std::u16string> typedChunks(const std::vector<InputEvent>& events) {
  std::vector<std::u16string> out;
  for (auto& e : events) {
    if (e.kind == EventKind::keyDown)
      out.push_back(e.text.empty() ? u"<" + std::u16string(1, char16_t('0' + e.keyCode / 10)) +
                                         char16_t('0' + e.keyCode % 10) + u">"
                                   : e.text);
  }
  return out;
}

TEST_F(InputInjectorTest, TextIsTypedInChunksWithReturnAndTabKeys) {
  send({M::Text{"hello\nworld"}});
  auto events = taken();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, EventKind::keyDown);
  EXPECT_EQ(events[0].text, u"hello");
  EXPECT_EQ(events[1].kind, EventKind::keyUp);
  EXPECT_EQ(events[1].text, u"hello");
  EXPECT_EQ(events[2].keyCode, 36);
  EXPECT_EQ(events[2].kind, EventKind::keyDown);
  EXPECT_EQ(events[3].keyCode, 36);
  EXPECT_EQ(events[3].kind, EventKind::keyUp);
  EXPECT_EQ(events[4].text, u"world");

  send({M::Text{std::string(40, 'x')}});
  EXPECT_EQ(typedChunks(taken()),
            (std::vector<std::u16string>{std::u16string(16, u'x'), std::u16string(16, u'x'), std::u16string(8, u'x')}));
  send({M::Text{"a\r\nb\tc"}});
  EXPECT_EQ(typedChunks(taken()), (std::vector<std::u16string>{u"a", u"<36>", u"b", u"<48>", u"c"}));
  send({M::Text{""}});
  EXPECT_TRUE(taken().empty());
}

TEST_F(InputInjectorTest, TextCarriesNoFlagsAndNoChosenKeyboardType) {
  env.keyboards()->setLayout(40, KeyboardTypes::fourCC("ANSI"));
  env.keyboards()->setLayout(42, KeyboardTypes::fourCC("JIS "));
  send({M::SetLayout{KeyboardLayoutKind::jis}, key(55, true), key(57, true), M::Text{"v\n"}});
  auto events = taken();
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 2; i < events.size(); ++i) {
    EXPECT_EQ(events[i].flags, 0u);
    EXPECT_EQ(events[i].keyboardType, std::nullopt);
  }
  EXPECT_EQ(events[0].keyboardType, 42u);  // the modifier keys go out under the chosen type
}

TEST_F(InputInjectorTest, TextOfOnlyNonAsciiCharactersLeavesTheInputSourceAlone) {
  env.sources()->add({"ja.kana", {"ja"}, false});
  env.sources()->setCurrent("ja.kana");
  injector->handle(M::Text{"日本語\n"});
  input->runDue();  // the main queue does not run
  EXPECT_EQ(typedChunks(taken()), (std::vector<std::u16string>{u"日本語", u"<36>"}));
  EXPECT_TRUE(env.sources()->selections().empty());
}

TEST_F(InputInjectorTest, AsciiTextSwitchesToAnAsciiSourceAndBackWhileLaterInputWaits) {
  env.sources()->add({"ja.kana", {"ja"}, false});
  env.sources()->setCurrent("ja.kana");
  send({M::Text{"漢字 hello"}, key(0, true), M::MoveTo{0, 0}});
  EXPECT_EQ(env.sources()->selections(), std::vector<std::string>{"us"});
  EXPECT_TRUE(taken().empty());
  timeline->advance(0.059);
  EXPECT_TRUE(taken().empty());
  timeline->advance(0.001);
  EXPECT_EQ(typedChunks(taken()), std::vector<std::u16string>{u"漢字 hello"});
  EXPECT_EQ(env.sources()->currentIdentifier(), "us");
  timeline->advance(0.06);
  EXPECT_EQ(env.sources()->selections(), (std::vector<std::string>{"us", "ja.kana"}));
  EXPECT_EQ(env.sources()->currentIdentifier(), "ja.kana");
  // What came after the text is posted after it, in order.
  auto later = taken();
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].kind, EventKind::keyDown);
  EXPECT_EQ(later[1].kind, EventKind::mouseMoved);
  // And new input goes straight through again.
  send({key(0, false)});
  EXPECT_EQ(only().kind, EventKind::keyUp);
}

TEST_F(InputInjectorTest, AnInputMethodThatTakesTimePerKeyIsGivenItBeforeTheSourceGoesBack) {
  env.sources()->add({"ja.kana", {"ja"}, false});
  env.sources()->setCurrent("ja.kana");
  env.sources()->setKeyRoundTrip(0.01);
  send({M::Text{"漢字 hello\n"}});  // nine keys, a character each, 0.01 s apart
  timeline->advance(0.06);
  auto events = taken();
  ASSERT_FALSE(events.empty());
  timeline->advance(0.08);
  auto rest = taken();
  events.insert(events.end(), rest.begin(), rest.end());
  EXPECT_EQ(typedChunks(events),
            (std::vector<std::u16string>{u"漢", u"字", u" ", u"h", u"e", u"l", u"l", u"o", u"<36>"}));
  // The last key's round trip and the pause after it.
  timeline->advance(0.06 + 0.009);
  EXPECT_EQ(env.sources()->currentIdentifier(), "us");
  timeline->advance(0.001);
  EXPECT_EQ(env.sources()->currentIdentifier(), "ja.kana");
}

TEST_F(InputInjectorTest, AsciiTextUnderAnAsciiSourceOrWithoutSourcesTypesAtOnceAfterTheCheck) {
  struct Case {
    const char* what;
    std::function<void()> script;
  };
  for (auto& c : std::vector<Case>{
           {"already ASCII-capable", [] {}},
           {"no current source", [this] { env.sources()->setCurrent(std::nullopt); }},
           {"no ASCII-capable source",
            [this] {
              env.sources()->add({"ja.kana", {"ja"}, std::nullopt});
              env.sources()->setCurrent("ja.kana");
              env.sources()->setASCIICapable(std::nullopt);
            }},
           {"selection fails",
            [this] {
              env.sources()->add({"ja.kana", {"ja"}, false});
              env.sources()->setCurrent("ja.kana");
              env.sources()->setASCIICapable("us");
              env.sources()->setSelectStatus(-1);
            }},
       }) {
    c.script();
    send({M::Text{"ok"}, key(1, true), key(1, false)});
    auto events = taken();
    ASSERT_EQ(events.size(), 4u) << c.what;
    EXPECT_EQ(events[0].text, u"ok") << c.what;
    EXPECT_EQ(events[2].keyCode, 1) << c.what;
  }
  // Only the failed attempt asked for a selection, and nothing was restored.
  EXPECT_EQ(env.sources()->selections(), std::vector<std::string>{"us"});
}

// A device that goes while its text waits for the switch to an ASCII source
// leaves nothing typed: while the main queue has not yet asked for the
// switch, nothing is switched; during the pause after it, the source goes
// back. Its shift is let go after.
TEST_F(InputInjectorTest, ATextWaitingForItsSourceSwitchIsDroppedWhenTheDeviceGoes) {
  env.sources()->add({"ja.kana", {"ja"}, false});
  // The main queue runs on a time of its own: it can lag behind.
  auto mainTimeline = tavrin::ManualTimeline::make();
  auto slowMain = tavrin::ManualQueue::make("main", mainTimeline);
  auto lagging = InputInjector::make({.queue = input,
                                      .main = slowMain,
                                      .clock = std::make_shared<tavrin::ManualClock>(timeline),
                                      .poster = env.eventPoster(),
                                      .keyboards = env.keyboardHardware(),
                                      .inputSources = env.inputSources(),
                                      .shownBounds = [this] { return shown; },
                                      .systemAction = {},
                                      .spaces = nullptr});
  struct Case {
    const char* when;
    bool switched;
    std::vector<std::string> selections;
  };
  for (const auto& c : {Case{"before the switch", false, {}}, Case{"during the pause", true, {"us", "ja.kana"}}}) {
    SCOPED_TRACE(c.when);
    env.sources()->setCurrent("ja.kana");
    const auto before = env.sources()->selections().size();
    lagging->handle(key(56, true));
    lagging->handle(M::Text{"abc"});
    timeline->runDue();
    if (c.switched) mainTimeline->runDue();
    lagging->releaseAll();
    for (int i = 0; i < 10; ++i) {
      timeline->advance(0.1);
      mainTimeline->advance(0.1);
    }
    auto events = taken();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, EventKind::flagsChanged);
    EXPECT_EQ(events[1].kind, EventKind::flagsChanged);
    EXPECT_EQ(events[1].flags, 0u);
    const auto selections = env.sources()->selections();
    EXPECT_EQ(std::vector<std::string>(selections.begin() + before, selections.end()), c.selections);
    EXPECT_EQ(env.sources()->currentIdentifier(), "ja.kana");
    // Input after it goes out as it comes.
    lagging->handle(key(2, true));
    lagging->handle(key(2, false));
    timeline->runDue();
    EXPECT_EQ(taken().size(), 2u);
  }
}

// MARK: a source that reads keys through a layout of its own

// Such a source types its own layout's letters for the device's keys and
// loses any other character of a text. Keys that type go out under the
// ASCII-capable source, borrowed for a run of them and given back once none
// came for a while; keys that type nothing and control shortcuts pass as
// they are.
class OwnLayoutInjectorTest : public InputInjectorTest {
 protected:
  void SetUp() override {
    InputInjectorTest::SetUp();
    env.sources()->add({"ru", {}, false});
    env.sources()->setCurrent("ru");
    env.sources()->setReadsKeysThroughOwnLayout("ru", true);
  }
  static std::vector<uint16_t> downs(const std::vector<InputEvent>& events) {
    std::vector<uint16_t> out;
    for (const auto& e : events) {
      if (e.kind == EventKind::keyDown) out.push_back(e.keyCode);
    }
    return out;
  }
  using Codes = std::vector<uint16_t>;
  using Names = std::vector<std::string>;
};

TEST_F(OwnLayoutInjectorTest, KeysThatTypeGoOutUnderTheASCIISourceUntilTheyPause) {
  // Return, an arrow and Ctrl+C.
  send({key(36, true), key(36, false), key(123, true), key(123, false), key(8, true, Modifiers::control),
        key(8, false, Modifiers::control)});
  EXPECT_EQ(downs(taken()), (Codes{36, 123, 8}));
  EXPECT_TRUE(env.sources()->selections().empty());

  // H and E: the source is switched first, the keys go out after the pause.
  send({key(4, true), key(4, false), key(14, true), key(14, false)});
  EXPECT_EQ(env.sources()->selections(), Names{"us"});
  EXPECT_TRUE(taken().empty());
  timeline->advance(InputInjector::sourceSwitchPause);
  EXPECT_EQ(downs(taken()), (Codes{4, 14}));
  // L a moment later goes out at once, and the hold counts from it.
  timeline->advance(0.5);
  send({key(37, true), key(37, false)});
  EXPECT_EQ(downs(taken()), Codes{37});
  timeline->advance(InputInjector::keysBorrowHold - 0.001);
  EXPECT_EQ(env.sources()->currentIdentifier(), "us");
  timeline->advance(0.001 + InputInjector::sourceSwitchPause);
  EXPECT_EQ(env.sources()->selections(), (Names{"us", "ru"}));
  EXPECT_EQ(env.sources()->currentIdentifier(), "ru");
}

TEST_F(OwnLayoutInjectorTest, TextOfAnyCharactersGoesOutUnderTheASCIISource) {
  send({M::Text{"привет"}});
  EXPECT_EQ(env.sources()->selections(), Names{"us"});
  timeline->advance(InputInjector::sourceSwitchPause);
  EXPECT_EQ(typedChunks(taken()), std::vector<std::u16string>{u"привет"});
  timeline->advance(InputInjector::sourceSwitchPause);
  EXPECT_EQ(env.sources()->selections(), (Names{"us", "ru"}));
  // Line breaks alone type no character.
  send({M::Text{"\n"}});
  EXPECT_EQ(typedChunks(taken()), std::vector<std::u16string>{u"<36>"});
  EXPECT_EQ(env.sources()->selections().size(), 2u);
}

TEST_F(OwnLayoutInjectorTest, TheUsersSourceComesBackWithTheDevicesGoing) {
  send({key(4, true)});
  timeline->advance(InputInjector::sourceSwitchPause);
  EXPECT_EQ(downs(taken()), Codes{4});
  releaseAll();
  EXPECT_EQ(brief(taken()), (std::vector<Brief>{{EventKind::keyUp, 4, 0}}));
  timeline->advance(InputInjector::sourceSwitchPause);
  EXPECT_EQ(env.sources()->selections(), (Names{"us", "ru"}));
  // The hold's timer finds nothing to give back, and the next key borrows
  // the source again.
  timeline->advance(InputInjector::keysBorrowHold);
  EXPECT_EQ(env.sources()->selections().size(), 2u);
  send({key(4, true)});
  EXPECT_EQ(env.sources()->selections(), (Names{"us", "ru", "us"}));
}

// The user's source comes back only once the input method shows that it
// has handled the keys typed under the borrowed one (it may lag behind the
// program, and would read the rest through the user's source), or once
// patience runs out with a method that never answers; later input waits
// for it either way.
TEST_F(OwnLayoutInjectorTest, TheUsersSourceComesBackOnceTheMethodHasHandledTheKeys) {
  struct Case {
    const char* name;
    std::optional<double> answerAfter;  // none: never answered
  };
  for (const auto& c : {Case{"answered", 1.5}, Case{"never answered", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    env.sources()->setCurrent("ru");
    env.sources()->holdKeysHandled(true);
    const auto asksBefore = env.sources()->keysHandledAsks().size();
    const auto selectionsBefore = env.sources()->selections().size();
    auto since = [&](auto all, size_t before) { return decltype(all)(all.begin() + long(before), all.end()); };

    send({M::Text{"привет"}, key(4, true), key(4, false)});
    timeline->advance(InputInjector::sourceSwitchPause);
    EXPECT_EQ(typedChunks(taken()), std::vector<std::u16string>{u"привет"});
    timeline->advance(InputInjector::sourceSwitchPause);
    // Asked about the one key typed under the borrowed source; the user's
    // source and the key after the text wait.
    EXPECT_EQ(since(env.sources()->keysHandledAsks(), asksBefore), std::vector<size_t>{1});
    const double wait = c.answerAfter.value_or(InputInjector::keysHandledPatience);
    timeline->advance(wait - 0.01);
    EXPECT_EQ(since(env.sources()->selections(), selectionsBefore), Names{"us"});
    EXPECT_TRUE(taken().empty());
    if (c.answerAfter) {
      timeline->advance(0.01);
      EXPECT_EQ(env.sources()->answerKeysHandled(), 1u);
      timeline->runDue();
    } else {
      timeline->advance(0.01);
    }
    // The user's source is back, and the key after the text borrows the
    // ASCII-capable one again and goes out.
    EXPECT_EQ(since(env.sources()->selections(), selectionsBefore), (Names{"us", "ru", "us"}));
    EXPECT_TRUE(taken().empty());
    timeline->advance(InputInjector::sourceSwitchPause);
    EXPECT_EQ(downs(taken()), Codes{4});
    // A late answer to the text's ask changes nothing; the key's borrow is
    // given back once the method answers for it.
    env.sources()->holdKeysHandled(false);
    env.sources()->answerKeysHandled();
    timeline->advance(InputInjector::keysBorrowHold + InputInjector::sourceSwitchPause);
    EXPECT_EQ(since(env.sources()->selections(), selectionsBefore), (Names{"us", "ru", "us", "ru"}));
    EXPECT_EQ(since(env.sources()->keysHandledAsks(), asksBefore), (std::vector<size_t>{1, 1}));
  }
}

// MARK: keys through an input method

// What went out at each quarter second over `quarters` of them.
std::vector<std::pair<int, std::string>> outByQuarter(tavrin::ManualTimeline& timeline,
                                                      platform::fake::EventPoster& events, int quarters) {
  std::vector<std::pair<int, std::string>> out;
  for (int quarter = 0; quarter <= quarters; ++quarter) {
    if (quarter > 0) timeline.advance(0.25);
    for (const auto& e : events.take()) {
      std::string what = e.kind == EventKind::keyUp        ? "up"
                         : e.kind == EventKind::mouseMoved ? "move"
                         : e.kind == EventKind::keyDown
                             ? (e.text.empty() ? std::to_string(e.keyCode) : std::string(e.text.begin(), e.text.end()))
                             : "flags";
      out.emplace_back(quarter, what);
    }
  }
  return out;
}

// A program takes a key in once its input method has answered for it, and a
// key answered at once overtakes earlier ones still waiting: keys that type
// go out a round trip apart, text a character at a time, in order, and what
// comes after them waits; key releases and modifiers need no turn.
TEST_F(InputInjectorTest, ThroughAnInputMethodTypingKeysGoOutARoundTripApartInOrder) {
  env.sources()->setKeyRoundTrip(0.5);
  send({key(0, true), key(0, false), key(56, true), key(11, true), key(11, false), key(56, false), M::Text{"ab\tc"},
        M::MoveTo{0, 0}, key(1, true)});
  using Out = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(outByQuarter(*timeline, *env.events(), 14), (Out{{0, "0"},
                                                             {0, "up"},
                                                             {0, "flags"},
                                                             {2, "11"},
                                                             {2, "up"},
                                                             {2, "flags"},
                                                             {4, "a"},
                                                             {4, "up"},
                                                             {6, "b"},
                                                             {6, "up"},
                                                             {8, "48"},
                                                             {8, "up"},
                                                             {10, "c"},
                                                             {10, "up"},
                                                             {10, "move"},
                                                             {12, "1"}}));
}

// Programs letting go of an input method that went away: typing keys wait
// while the sources hold them, then go out at their pace, in order.
TEST_F(InputInjectorTest, TypingKeysWaitWhileTheSourcesHoldThem) {
  env.sources()->setKeyRoundTrip(0.5);
  auto clock = std::make_shared<tavrin::ManualClock>(timeline);
  env.sources()->setKeysHeld([clock, until = clock->uptime() + 1] { return std::max(0.0, until - clock->uptime()); });
  send({M::Text{"ab"}, key(1, true)});
  using Out = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(outByQuarter(*timeline, *env.events(), 9), (Out{{4, "a"}, {4, "up"}, {6, "b"}, {6, "up"}, {8, "1"}}));
}

// A program that falls behind may take in a later key before an earlier one
// still with its input method: each key waits until the program in front has
// read the one before, the source goes back only once the last was read, and
// a program that reads nothing is given a second, then typed into at the
// method's pace until it reads again.
TEST_F(InputInjectorTest, ThroughAnInputMethodAKeyWaitsUntilTheProgramInFrontReadTheOneBefore) {
  env.sources()->add({"ja.kana", {"ja"}, false});
  env.sources()->setCurrent("ja.kana");
  env.sources()->setKeyRoundTrip(0.01);
  env.events()->setReadsKeysWhenTold(true);
  using Chunks = std::vector<std::u16string>;
  send({M::Text{"ab"}, key(1, true), key(2, true), key(3, true)});
  timeline->advance(InputInjector::sourceSwitchPause);
  EXPECT_EQ(typedChunks(taken()), Chunks{u"a"});
  timeline->advance(0.5);
  EXPECT_TRUE(taken().empty());
  env.events()->readKeys();
  timeline->advance(0.01);
  EXPECT_EQ(typedChunks(taken()), Chunks{u"b"});
  timeline->advance(0.5);
  EXPECT_EQ(env.sources()->currentIdentifier(), "us");
  env.events()->readKeys();
  timeline->advance(0.01 + InputInjector::sourceSwitchPause + 0.01);
  EXPECT_EQ(env.sources()->currentIdentifier(), "ja.kana");
  // The keys after the text: the first goes at once, the second once the
  // first has gone unread for the patience given, the third at its pace.
  EXPECT_EQ(typedChunks(taken()), Chunks{u"<01>"});
  timeline->advance(InputInjector::keyReadPatience - 0.02);
  EXPECT_TRUE(taken().empty());
  timeline->advance(0.027);
  EXPECT_EQ(typedChunks(taken()), Chunks{u"<02>"});
  timeline->advance(0.015);
  EXPECT_EQ(typedChunks(taken()), Chunks{u"<03>"});
  EXPECT_EQ(env.events()->overdueCount(), 1);
}

TEST_F(InputInjectorTest, ReleaseAllDropsTheKeysStillWaitingForTheirTurn) {
  env.sources()->setKeyRoundTrip(0.5);
  send({key(56, true), M::Text{"abc"}, key(1, true)});
  injector->releaseAll();
  timeline->runDue();
  using Out = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(outByQuarter(*timeline, *env.events(), 8), (Out{{0, "flags"}, {0, "a"}, {0, "up"}, {0, "flags"}}));
  // Input after the release goes out as it comes.
  send({key(2, true)});
  EXPECT_EQ(only().keyCode, 2);
}

// MARK: keyboard type

TEST_F(InputInjectorTest, SetLayoutChoosesTheClosestTypeOfTheWantedKind) {
  env.keyboards()->setCurrentType(40);
  env.keyboards()->setLayout(40, KeyboardTypes::fourCC("ANSI"));
  env.keyboards()->setLayout(41, KeyboardTypes::fourCC("ISO "));
  env.keyboards()->setLayout(42, KeyboardTypes::fourCC("JIS "));
  send({M::SetLayout{KeyboardLayoutKind::jis}, key(0, true)});
  EXPECT_EQ(only().keyboardType, 42u);
  // The own type: the kind asked for holds if the keyboard's type changes.
  send({M::SetLayout{KeyboardLayoutKind::us}, key(0, false)});
  EXPECT_EQ(only().keyboardType, 40u);
  env.keyboards()->setCurrentType(42);
  send({key(0, true)});
  EXPECT_EQ(only().keyboardType, 40u);
  send({M::SetLayout{KeyboardLayoutKind::jis}, M::SetLayout{std::nullopt}, key(0, true)});
  EXPECT_EQ(only().keyboardType, std::nullopt);
  // The release of held keys goes out under the chosen type too.
  send({M::SetLayout{KeyboardLayoutKind::jis}});
  releaseAll();
  EXPECT_EQ(only().keyboardType, 42u);
}

TEST_F(InputInjectorTest, SetLayoutWithoutAMatchingTypeLogsAndUsesTheOwnKeyboard) {
  tavrin::LogCapture log;
  send({M::SetLayout{KeyboardLayoutKind::jis}, key(0, true)});
  EXPECT_EQ(only().keyboardType, std::nullopt);
  EXPECT_TRUE(log.contains("no jis keyboard type available; using this computer's own"));
  timeline->advance(1);
  send({M::SetLayout{KeyboardLayoutKind::us}});
  EXPECT_TRUE(log.contains("no us keyboard type available; using this computer's own"));
  // Once per change of layout, not once per message.
  for (int i = 0; i < 1000; ++i) {
    injector->handle(M::SetLayout{KeyboardLayoutKind::us});
    if (i % 100 == 0) timeline->runDue();
  }
  timeline->advance(1);
  send({M::SetLayout{KeyboardLayoutKind::jis}, M::SetLayout{KeyboardLayoutKind::jis}});
  EXPECT_EQ(log.count("keyboard type available"), 3u);
  // Changes by the thousand make one line a second.
  for (int i = 0; i < 1000; ++i)
    injector->handle(M::SetLayout{i % 2 ? KeyboardLayoutKind::jis : KeyboardLayoutKind::us});
  timeline->advance(2);
  EXPECT_EQ(log.count("keyboard type available"), 4u);
  EXPECT_TRUE(log.contains("(and 999 more keyboard type changes)"));
}

// MARK: floods

TEST_F(InputInjectorTest, WaitingMovesAndScrollsOfOnePhaseAreCoalescedButKeysKeepTheirOrder) {
  for (int i = 1; i <= 100000; ++i) injector->handle(M::MoveTo{i / 100000.0, 0.5});
  for (int i = 0; i < 20000; ++i) injector->handle(M::Scroll{0, 10000, ScrollPhase::changed});
  injector->handle(key(1, true));
  injector->handle(M::Move{3, 4});
  injector->handle(M::Move{-1, 1});
  injector->handle(M::Scroll{0, 5, ScrollPhase::ended});
  injector->handle(M::Scroll{0, 5, ScrollPhase::ended});
  injector->handle(key(1, false));
  timeline->runDue();
  auto events = taken();
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].location, (Point{1511, 491}));
  EXPECT_EQ(events[1].kind, EventKind::scrollWheel);
  EXPECT_EQ(events[1].wheelY, 10000);  // the most one message may scroll
  EXPECT_EQ(events[2].kind, EventKind::keyDown);
  EXPECT_EQ(events[3].location, (Point{1511, 496}));  // (2, 5) from there, held inside
  EXPECT_EQ(events[4].wheelY, 5);                     // the end of a gesture is one event each
  EXPECT_EQ(events[5].wheelY, 5);
  EXPECT_EQ(events[6].kind, EventKind::keyUp);
}

TEST_F(InputInjectorTest, AFullInboxDropsWhatComesAndSaysSoOnce) {
  tavrin::LogCapture log;
  for (size_t i = 0; i < InputInbox::maxEntries + 1976; ++i)
    injector->handle(key(static_cast<uint16_t>(i % 50), i % 2 == 0));
  timeline->runDue();
  EXPECT_EQ(taken().size(), InputInbox::maxEntries);
  EXPECT_EQ(log.count("events dropped"), 1u);
  EXPECT_TRUE(log.contains("input: 1976 events dropped"));
  send({key(5, true)});
  EXPECT_EQ(taken().size(), 1u);
}

TEST(InputInjectorFlood, MovesStillWaitingWhenTheDeviceGoesAreDroppedAndTheReleaseFollows) {
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  platform::fake::Environment env;
  auto injector = InputInjector::make({
      .queue = tavrin::AsioQueue::make(pool, InputInjector::queueLabel),
      .main = tavrin::AsioQueue::make(pool, "main"),
      .clock = std::make_shared<tavrin::SystemClock>(),
      .poster = env.eventPoster(),
      .keyboards = env.keyboardHardware(),
      .inputSources = env.inputSources(),
      .shownBounds =
          [] {
            return tavrin::Rect{0, 0, 1000, 1000};
          },
      .systemAction = {},
      .spaces = nullptr,
  });
  // The first move holds the injector as a busy display server would.
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool letGo = false;
  env.events()->setOnPost([&](const InputEvent& event) {
    std::unique_lock lock(mutex);
    if (event.kind != EventKind::mouseMoved || holding) return;
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return letGo; });
  });
  injector->handle(M::Key{1, true, false, {}});
  for (int i = 1; i <= 100000; ++i) injector->handle(M::MoveTo{i / 100000.0, 0.5});
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return holding; }));
  }
  injector->releaseAll();  // the device went
  {
    std::lock_guard lock(mutex);
    letGo = true;
  }
  changed.notify_all();
  injector->handle(M::Key{2, true, false, {}});  // the next device
  ASSERT_TRUE(tavrin::test::waitUntil([&] {
    auto events = env.events()->events();
    return !events.empty() && events.back().keyCode == 2;
  }));
  auto events = env.events()->events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, EventKind::keyDown);
  EXPECT_EQ(events[1].kind, EventKind::mouseMoved);
  EXPECT_EQ(events[2].kind, EventKind::keyUp);
  EXPECT_EQ(events[2].keyCode, 1);
  pool->stop();
}

TEST_F(InputInjectorTest, PhysicalKeyboard) {
  EXPECT_EQ(InputInjector::physicalKeyboard(env.keyboardHardware()), KeyboardLayoutKind::us);
  env.keyboards()->setCurrentType(42);
  env.keyboards()->setLayout(42, KeyboardTypes::fourCC("JIS "));
  EXPECT_EQ(InputInjector::physicalKeyboard(env.keyboardHardware()), KeyboardLayoutKind::jis);
}

// MARK: cursor

TEST_F(InputInjectorTest, NormalizedCursor) {
  auto& poster = *env.eventPoster();
  tavrin::Rect r{100, 100, 1000, 500};
  env.events()->setPointer(Point{600, 225});
  EXPECT_EQ(InputInjector::normalizedCursor(poster.pointerLocation(), r), (Point{0.5, 0.25}));
  env.events()->setPointer(Point{50, 700});
  EXPECT_EQ(InputInjector::normalizedCursor(poster.pointerLocation(), r), (Point{0, 1}));
  EXPECT_EQ(InputInjector::normalizedCursor(poster.pointerLocation(), tavrin::Rect{0, 0, 0, 500}), std::nullopt);
  env.events()->setPointer(std::nullopt);
  EXPECT_EQ(InputInjector::normalizedCursor(poster.pointerLocation(), r), std::nullopt);
}

TEST_F(InputInjectorTest, AShownAreaWithoutSizeDoesNotClamp) {
  shown = {0, 0, 0, 0};
  send({M::Move{-600, 0}});
  EXPECT_EQ(only().location, (Point{-100, 500}));
}

}  // namespace input_injector_test
}  // namespace qel
