#include <gtest/gtest.h>

#include "core/client_message.h"
#include "core/manual_queue.h"
#include "hostkit/input/input_injector.h"
#include "platform/linux/input_sources.h"
#include "platform/linux/keyboard_hardware.h"
#include "platform/linux/xtest_event_poster.h"
#include "tests/support/x_input_recorder.h"
#include "tests/support/xvfb.h"

namespace qel {
namespace input_injector_x11_test {

using tavrin::ClientMessage;
using tavrin::Modifiers;
using tavrin::test::XInputRecord;
using tavrin::test::XInputRecorder;
using Type = XInputRecord::Type;
using M = ClientMessage;

// The injector with the real X11 backends, on a private Xvfb, watched by an X
// client of the test's own.
class InputInjectorX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(1280, 800, &error);
    ASSERT_TRUE(xvfb) << error;
    client = XInputRecorder::open(xvfb->display(), &error);
    ASSERT_TRUE(client) << error;
    poster = platform::linux::XTestEventPoster::open(xvfb->display(), {.pixelsPerWheelStep = 40});
    ASSERT_TRUE(poster);
    injector = InputInjector::make({
        .queue = input,
        .main = main,
        .clock = std::make_shared<tavrin::ManualClock>(timeline),
        .poster = poster,
        .keyboards = std::make_shared<platform::linux::KeyboardHardware>(),
        .inputSources = platform::linux::InputSources::make({}),
        .shownBounds =
            [] {
              return tavrin::Rect{0, 0, 1280, 800};
            },
        .systemAction = {},
        .spaces = nullptr,
    });
  }
  void TearDown() override {
    injector.reset();
    poster.reset();
    client.reset();
    xvfb.reset();
  }

  void send(std::initializer_list<ClientMessage> messages) {
    for (auto& m : messages) injector->handle(m);
    timeline->advance(1);
  }
  size_t countOf(Type type) { return client->ofType(type).size(); }
  static M key(uint16_t code, bool down, Modifiers modifiers = {}) { return M::Key{code, down, false, modifiers}; }

  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> input = tavrin::ManualQueue::make("tavrin.input", timeline);
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::unique_ptr<XInputRecorder> client;
  std::shared_ptr<platform::linux::XTestEventPoster> poster;
  std::shared_ptr<InputInjector> injector;
};

TEST_F(InputInjectorX11Test, MoveToLandsOnTheExpectedPixel) {
  send({M::MoveTo{0.5, 0.25}});
  ASSERT_TRUE(client->waitFor([](auto& r) { return !r.empty() && r.back().x == 640 && r.back().y == 200; }));
  send({M::MoveTo{1, 1}});
  ASSERT_TRUE(client->waitFor([](auto& r) { return r.back().x == 1279 && r.back().y == 799; }));
  auto cursor = InputInjector::normalizedCursor(poster->pointerLocation(), {0, 0, 1280, 800});
  ASSERT_TRUE(cursor);
  EXPECT_NEAR(cursor->x, 1279.0 / 1280, 1e-9);
}

TEST_F(InputInjectorX11Test, ClicksArriveAsButtonOneAndThree) {
  send({M::MoveTo{0.25, 0.25}, M::Button{false, true, {}}, M::Button{false, false, {}}});
  send({M::Button{true, true, {}}, M::Button{true, false, {}}});
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::buttonRelease) == 2; }));
  auto presses = client->ofType(Type::buttonPress);
  auto releases = client->ofType(Type::buttonRelease);
  EXPECT_EQ(presses[0].button, 1u);
  EXPECT_EQ(presses[0].x, 320);
  EXPECT_EQ(presses[0].y, 200);
  EXPECT_EQ(releases[0].button, 1u);
  EXPECT_EQ(presses[1].button, 3u);
  EXPECT_EQ(releases[1].button, 3u);
}

TEST_F(InputInjectorX11Test, ScrollsArriveAsWheelButtons) {
  send({M::MoveTo{0.5, 0.5}, M::Scroll{0, 80, tavrin::ScrollPhase::began},
        M::Scroll{-40, 0, tavrin::ScrollPhase::changed}, M::Scroll{0, -40.5, tavrin::ScrollPhase::changed}});
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::buttonRelease) == 4; }));
  client->drain();
  std::vector<unsigned> buttons;
  for (auto& r : client->ofType(Type::buttonPress)) buttons.push_back(r.button);
  // The two waiting steps of the one phase went out as one, vertical first.
  EXPECT_EQ(buttons, (std::vector<unsigned>{4, 4, 5, 7}));
}

TEST_F(InputInjectorX11Test, TextArrivesAsThatText) {
  send({M::Text{"Hello, 世界"}});
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "Hello, 世界"; })) << client->typedText();
}

TEST_F(InputInjectorX11Test, HeldCommandOrShiftArriveAsModifierState) {
  send({key(55, true), key(8, true), key(8, false), key(55, false)});
  send({key(56, true), key(0, true), key(0, false), key(56, false)});
  send({key(1, true, Modifiers::command), key(1, false)});
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "cAs"; })) << client->typedText();
  std::vector<unsigned> states;
  for (auto& r : client->ofType(Type::keyPress)) {
    if (!r.text.empty()) states.push_back(r.state);
  }
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(states[0] & XInputRecorder::mod4Mask);
  EXPECT_FALSE(states[0] & XInputRecorder::shiftMask);
  EXPECT_TRUE(states[1] & XInputRecorder::shiftMask);
  EXPECT_FALSE(states[1] & XInputRecorder::mod4Mask);
  EXPECT_TRUE(states[2] & XInputRecorder::mod4Mask);
}

TEST_F(InputInjectorX11Test, ReleaseAllLeavesNothingDown) {
  send({key(56, true), key(0, true), key(123, true), M::Button{false, true, {}}});
  injector->releaseAll();
  timeline->advance(1);
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::buttonRelease) == 1; }));
  client->drain();
  EXPECT_EQ(countOf(Type::keyPress), 3u);
  EXPECT_EQ(countOf(Type::keyRelease), 3u);
}

}  // namespace input_injector_x11_test
}  // namespace qel
