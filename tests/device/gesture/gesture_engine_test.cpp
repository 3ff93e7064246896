#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "device/gesture/gesture_engine.h"

namespace tavrin {
namespace gesture_engine_test {

using E = GestureEvent;
using Events = std::vector<GestureEvent>;
using Touches = std::vector<Point>;

struct Step {
  enum class Kind { touches, hold, tapWindow, cancel };
  Kind kind = Kind::touches;
  double time = 0;
  Touches touches;
};

Step at(double time, Touches touches) { return {Step::Kind::touches, time, std::move(touches)}; }
Step lift(double time) { return {Step::Kind::touches, time, {}}; }
Step hold(double time) { return {Step::Kind::hold, time, {}}; }
Step tapWindow() { return {Step::Kind::tapWindow, 0, {}}; }
Step interrupt() { return {Step::Kind::cancel, 0, {}}; }

Touches one(double x, double y) { return {{x, y}}; }
// Two fingers side by side, `apart` points between them, centred on (x, y).
Touches two(double x, double y, double apart = 50) { return {{x - apart / 2, y}, {x + apart / 2, y}}; }
// `n` fingers evenly on a circle of `radius` about (x, y): their spread is 2 × radius.
Touches hand(int n, double x, double y, double radius = 40) {
  Touches touches;
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * M_PI * i / n;
    touches.push_back({x + radius * std::cos(angle), y + radius * std::sin(angle)});
  }
  return touches;
}

// Two fingers from (100, 100), moving by (dx, dy) every 0.016 s for `count` steps.
std::vector<Step> twoFingerStrokes(int count, double dx, double dy) {
  std::vector<Step> steps{at(0, two(100, 100))};
  for (int i = 1; i <= count; ++i) steps.push_back(at(0.016 * i, two(100 + dx * i, 100 + dy * i)));
  return steps;
}

template <class... More>
std::vector<Step> then(std::vector<Step> steps, More... more) {
  (steps.push_back(more), ...);
  return steps;
}

std::vector<double> numbers(const GestureEvent& event) {
  if (auto e = event.as<E::Move>()) return {e->dx, e->dy};
  if (auto e = event.as<E::Scroll>()) return {e->dx, e->dy};
  if (auto e = event.as<E::ScrollEnded>()) return {e->vx, e->vy};
  if (auto e = event.as<E::Pinch>()) return {e->ratio, e->center.x, e->center.y};
  if (auto e = event.as<E::Click>()) return {double(e->right)};
  if (auto e = event.as<E::SwitchSpace>()) return {double(e->toRight)};
  return {};
}

// Same case and the same numbers to a thousandth of a point.
bool near(const Events& actual, const Events& expected) {
  if (actual.size() != expected.size()) return false;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i].value.index() != expected[i].value.index()) return false;
    const auto a = numbers(actual[i]);
    const auto b = numbers(expected[i]);
    for (size_t j = 0; j < a.size(); ++j) {
      if (!(std::abs(a[j] - b[j]) <= 1e-3)) return false;
    }
  }
  return true;
}

std::string describe(const Events& events) {
  std::string text = "[";
  for (const auto& event : events) text += (text.size() > 1 ? ", " : "") + event.description();
  return text + "]";
}

Events run(GestureEngine& engine, const std::vector<Step>& steps) {
  Events all;
  for (const auto& step : steps) {
    Events events;
    switch (step.kind) {
      case Step::Kind::touches:
        events = engine.update(step.touches, step.time);
        break;
      case Step::Kind::hold:
        events = engine.holdElapsed(step.time);
        break;
      case Step::Kind::tapWindow:
        events = engine.tapWindowElapsed();
        break;
      case Step::Kind::cancel:
        events = engine.cancel();
        break;
    }
    all.insert(all.end(), events.begin(), events.end());
  }
  return all;
}

struct Trace {
  std::string name;
  GestureConfig config;
  std::vector<Step> steps;
  Events expected;
};

GestureConfig with(void (*change)(GestureConfig&)) {
  GestureConfig config;
  change(config);
  return config;
}

std::vector<Trace> traces() {
  const GestureConfig defaults;
  const auto holdsClick = with([](GestureConfig& c) { c.holdsTapClick = true; });
  const auto holdDrags = with([](GestureConfig& c) { c.holdToDrag = 0.5; });
  // With the defaults the boost is 1 up to 120 points/s: slow strokes move the pointer 1:1.
  const double boost250 = 4.354;  // 4 points in 0.016 s
  std::vector<Trace> table{
      {"a touch that moves 2 points is a click",
       defaults,
       {at(0, one(100, 100)), at(0.05, one(102, 100)), lift(0.1)},
       {E::Click{false}}},
      {"a touch that moves 4 points moves, with the boost, then clicks",
       defaults,
       {at(0, one(100, 100)), at(0.016, one(104, 100)), at(0.05, one(106, 100)), lift(0.1)},
       {E::Move{boost250, 0}, E::Move{2, 0}, E::MoveEnded{}, E::Click{false}}},
      {"16 points in 0.016 s get the full boost",
       defaults,
       {at(0, one(100, 100)), at(0.016, one(100, 116)), lift(0.5)},
       {E::Move{0, 40}, E::MoveEnded{}}},
      {"a touch held past the tap time is nothing", defaults, {at(0, one(100, 100)), lift(0.25)}, {}},
      {"taps do not click when told not to",
       with([](GestureConfig& c) { c.tapClicks = false; }),
       {at(0, one(100, 100)), lift(0.1), at(0.2, two(100, 100)), lift(0.3)},
       {}},
      {"a two-finger tap is a right click", defaults, {at(0, two(100, 100)), lift(0.1)}, {E::Click{true}}},
      {"two fingers travelling 7 points scroll and do not click",
       defaults,
       {at(0, two(100, 100)), at(0.05, two(100, 107)), lift(0.1)},
       {E::Scroll{0, 7}, E::ScrollEnded{0, 140}}},
      {"a scroll is decided after 6 points and carries them all",
       defaults,
       {at(0, two(100, 100)), at(0.1, two(100, 103)), at(0.2, two(100, 106)), at(0.3, two(100, 108)),
        at(0.3, two(100, 108)), lift(0.5)},
       {E::Scroll{0, 6}, E::Scroll{0, 2}, E::ScrollEnded{0, 0}}},
      {"without pinch 3 points decide the scroll",
       with([](GestureConfig& c) { c.allowsPinch = false; }),
       {at(0, two(100, 100, 50)), at(0.1, two(103, 100, 90))},
       {E::Scroll{3, 0}}},
      {"a spread growing by 20 decides the pinch; later ratios are to the previous spread",
       defaults,
       {at(0, two(100, 100, 50)), at(0.016, two(100, 100, 60)), at(0.032, two(100, 100, 70)),
        at(0.048, two(100, 100, 80)), at(0.06, two(100, 100, 80)), lift(0.1)},
       {E::Pinch{1.4, {100, 100}}, E::Pinch{80.0 / 70, {100, 100}}}},
      {"a third finger during a pinch does not make the ratio jump",
       defaults,
       {at(0, two(100, 100, 50)), at(0.1, two(100, 100, 70)), at(0.2, two(100, 100, 70)),
        at(0.3, {{65, 100}, {135, 100}, {100, 160}}), lift(0.4)},
       {E::Pinch{1.4, {100, 100}}}},
      {"40 points are certain to scroll whatever the spread did",
       with([](GestureConfig& c) { c.pinchDecisionDistance = 1000; }),
       {at(0, two(100, 100, 50)), at(0.1, two(140, 100, 150))},
       {E::Scroll{40, 0}}},
      {"three fingers 60 points left switch once to the space on the right",
       defaults,
       {at(0, hand(3, 200, 100)), at(0.1, hand(3, 170, 100)), at(0.2, hand(3, 140, 100)), at(0.3, hand(3, 60, 100)),
        lift(0.4)},
       {E::SwitchSpace{true}}},
      {"three fingers moving right switch to the space on the left",
       defaults,
       {at(0, hand(3, 100, 100)), at(0.1, hand(3, 161, 110))},
       {E::SwitchSpace{false}}},
      {"three fingers moving up open Mission Control",
       defaults,
       {at(0, hand(3, 100, 200)), at(0.1, hand(3, 100, 130))},
       {E::MissionControl{}}},
      {"three fingers moving down do nothing, then or later",
       defaults,
       {at(0, hand(3, 100, 100)), at(0.1, hand(3, 100, 170)), at(0.2, hand(3, 100, 90)), at(0.3, hand(3, 0, 90)),
        lift(0.4)},
       {}},
      {"four fingers pinched together show the apps",
       defaults,
       {at(0, hand(4, 100, 100, 60)), at(0.1, hand(4, 100, 100, 50)), at(0.2, hand(4, 100, 100, 39)),
        at(0.3, hand(4, 40, 100, 39)), lift(0.4)},
       {E::ShowApps{}}},
      {"four fingers spread apart show the desktop",
       defaults,
       {at(0, hand(4, 100, 100, 40)), at(0.1, hand(4, 100, 100, 61))},
       {E::ShowDesktop{}}},
      {"a hand pinch short of its distance is no swipe either",
       with([](GestureConfig& c) { c.handPinchDistance = 200; }),
       {at(0, hand(4, 100, 100, 40)), at(0.1, hand(4, 40, 100, 90)), at(0.2, hand(4, 40, 100, 40))},
       {E::SwitchSpace{true}}},
      {"fingers resting over 0.1 s end the scroll without a glide",
       defaults,
       then(twoFingerStrokes(4, 0, 10), at(0.1, two(100, 140)), at(0.2, two(100, 140)), lift(0.25)),
       {E::Scroll{0, 10}, E::Scroll{0, 10}, E::Scroll{0, 10}, E::Scroll{0, 10}, E::ScrollEnded{0, 0}}},
      {"a second finger ends the pointer's move",
       defaults,
       {at(0, one(100, 100)), at(0.1, one(100, 110)), at(0.2, two(100, 110)), lift(0.3)},
       {E::Move{0, 10}, E::MoveEnded{}}},
      {"a third finger ends a scroll without a glide",
       defaults,
       {at(0, two(100, 100)), at(0.1, two(100, 110)), at(0.2, hand(3, 100, 110)), lift(0.3)},
       {E::Scroll{0, 10}, E::ScrollEnded{0, 0}}},
      {"one of two scrolling fingers lifted rests",
       defaults,
       {at(0, two(100, 100)), at(0.1, two(100, 110)), at(0.2, one(75, 110)), at(0.3, one(75, 150)), lift(0.5)},
       {E::Scroll{0, 10}, E::ScrollEnded{0, 0}}},
      {"a touch 0.25 s after a tap drags",
       defaults,
       {at(0, one(100, 100)), lift(0.05), at(0.3, one(100, 100)), at(0.4, one(110, 100)), lift(0.6)},
       {E::Click{false}, E::DragBegan{}, E::Move{10, 0}, E::DragEnded{}}},
      {"a touch 0.35 s after a tap only moves",
       defaults,
       {at(0, one(100, 100)), lift(0.05), at(0.4, one(100, 100)), at(0.5, one(110, 100)), lift(0.7)},
       {E::Click{false}, E::Move{10, 0}, E::MoveEnded{}}},
      {"a double tap clicks twice and arms no third touch",
       defaults,
       {at(0, one(100, 100)), lift(0.05), at(0.1, one(100, 100)), lift(0.15), at(0.2, one(100, 100)),
        at(0.3, one(110, 100)), lift(0.6)},
       {E::Click{false}, E::Click{false}, E::Move{10, 0}, E::MoveEnded{}}},
      {"one finger scrolls like two and its tap is nothing",
       with([](GestureConfig& c) { c.oneFingerScrolls = true; }),
       {at(0, one(100, 100)), at(0.1, one(100, 110)), lift(0.3), at(0.5, one(100, 100)), lift(0.55)},
       {E::Scroll{0, 10}, E::ScrollEnded{0, 0}}},
      {"a held click waits for the tap window",
       holdsClick,
       {at(0, one(100, 100)), lift(0.05), tapWindow()},
       {E::Click{false}}},
      {"a held click comes with the second click of a double tap",
       holdsClick,
       {at(0, one(100, 100)), lift(0.05), at(0.1, one(100, 100)), lift(0.15), tapWindow()},
       {E::Click{false}, E::Click{false}}},
      {"a tap-and-drag takes the held click's place",
       holdsClick,
       {at(0, one(100, 100)), lift(0.05), at(0.1, one(100, 100)), at(0.2, one(110, 100)), lift(0.4), tapWindow()},
       {E::DragBegan{}, E::Move{10, 0}, E::DragEnded{}}},
      {"a held click comes with a touch too late to drag",
       holdsClick,
       {at(0, one(100, 100)), lift(0.05), at(0.5, one(100, 100)), lift(0.9), tapWindow()},
       {E::Click{false}}},
      {"a held click comes when a second finger joins",
       holdsClick,
       {at(0, one(100, 100)), lift(0.05), at(0.1, one(100, 100)), at(0.15, two(100, 100)), lift(0.2)},
       {E::Click{false}, E::Click{true}}},
      {"a held click comes with a cancel",
       holdsClick,
       {at(0, one(100, 100)), lift(0.05), interrupt(), tapWindow()},
       {E::Click{false}}},
      {"the tap window does nothing while fingers are down",
       holdsClick,
       {at(0, one(100, 100)), lift(0.05), at(0.1, one(100, 100)), tapWindow()},
       {}},
      {"a touch held still becomes a drag",
       holdDrags,
       {at(0, one(100, 100)), hold(0.4), hold(0.5), hold(0.6), at(0.7, one(110, 100)), lift(0.8)},
       {E::DragBegan{}, E::Move{10, 0}, E::DragEnded{}}},
      {"a touch that starts to move after the hold time drags",
       holdDrags,
       {at(0, one(100, 100)), at(0.6, one(110, 100)), lift(0.8)},
       {E::DragBegan{}, E::Move{10, 0}, E::DragEnded{}}},
      {"a touch that moved before the hold time does not drag",
       holdDrags,
       {at(0, one(100, 100)), at(0.1, one(110, 100)), hold(0.5), lift(0.8)},
       {E::Move{10, 0}, E::MoveEnded{}}},
      {"no hold time, no hold drag", defaults, {at(0, one(100, 100)), hold(5), lift(6)}, {}},
      {"cancel forgets the tap that would arm a drag",
       defaults,
       {at(0, one(100, 100)), lift(0.05), interrupt(), at(0.1, one(100, 100)), at(0.3, one(110, 100))},
       {E::Click{false}, E::Move{10, 0}}},
      {"cancel closes an open drag",
       holdDrags,
       {at(0, one(100, 100)), hold(0.5), interrupt(), lift(0.6), at(0.65, one(100, 100)), at(0.9, one(110, 100))},
       {E::DragBegan{}, E::DragEnded{}, E::Move{10, 0}}},
      {"cancel closes a decided scroll",
       defaults,
       {at(0, two(100, 100)), at(0.1, two(100, 110)), interrupt(), lift(0.2)},
       {E::Scroll{0, 10}, E::ScrollEnded{0, 0}}},
      {"an empty update at rest is nothing", defaults, {lift(0), lift(1)}, {}},
      {"a touch at not-a-number changes nothing",
       defaults,
       {at(0, one(100, 100)), at(0.1, one(110, 100)), at(0.15, one(NAN, 100)), at(0.2, {{110, 100}, {INFINITY, 0}}),
        at(NAN, one(130, 100)), at(0.3, one(120, 100)), lift(NAN), lift(0.4)},
       {E::Move{10, 0}, E::Move{10, 0}, E::MoveEnded{}}},
  };

  // Two fingers moving down 10 points every 0.016 s, lifted 0.01 s after the last move.
  auto glide = twoFingerStrokes(12, 0, 10);
  glide.push_back(lift(0.016 * 12 + 0.01));
  Events glideEvents(12, E::Scroll{0, 10});
  glideEvents.push_back(E::ScrollEnded{0, 625});
  table.push_back({"a scroll lifted in motion glides at its speed over the window", defaults, glide, glideEvents});

  // 80 points every 0.016 s is 5000 points/s.
  auto fast = twoFingerStrokes(10, 80, 0);
  fast.push_back(lift(0.016 * 10 + 0.01));
  Events fastEvents(10, E::Scroll{80, 0});
  fastEvents.push_back(E::ScrollEnded{4000, 0});
  table.push_back({"a release faster than the limit is scaled down to it", defaults, fast, fastEvents});

  // 1.28 points every 0.016 s is 80 points/s: decided after five steps, carrying 6.4.
  auto slow = twoFingerStrokes(20, 1.28, 0);
  slow.push_back(lift(0.016 * 20 + 0.01));
  Events slowEvents{E::Scroll{6.4, 0}};
  slowEvents.insert(slowEvents.end(), 15, E::Scroll{1.28, 0});
  slowEvents.push_back(E::ScrollEnded{0, 0});
  table.push_back({"a release slower than the least glide speed gives none", defaults, slow, slowEvents});

  return table;
}

TEST(GestureEngine, ScriptedTraces) {
  for (const auto& trace : traces()) {
    SCOPED_TRACE(trace.name);
    GestureEngine engine(trace.config);
    const auto events = run(engine, trace.steps);
    EXPECT_TRUE(near(events, trace.expected)) << "got " << describe(events) << "\nwanted " << describe(trace.expected);
  }
}

TEST(GestureEngine, ReadableState) {
  GestureEngine engine;
  engine.update(one(10, 20), 0);
  engine.update(one(30, 20), 0.1);
  EXPECT_EQ(engine.gestureOrigin(), (Point{10, 20}));
  EXPECT_EQ(engine.touchPoint(), (Point{30, 20}));
  engine.update(two(30, 40), 0.2);
  EXPECT_EQ(engine.gestureOrigin(), (Point{30, 40})) << "the level rose";
  engine.update(two(30, 60), 0.3);
  engine.update({}, 0.4);
  EXPECT_EQ(engine.gestureOrigin(), (Point{30, 40})) << "kept for readers at rest";
  EXPECT_EQ(engine.touchPoint(), (Point{30, 60}));

  // A change of the configuration applies at the next call.
  engine.config().holdsTapClick = true;
  EXPECT_TRUE(engine.update(one(0, 0), 1).empty());
  EXPECT_TRUE(engine.update({}, 1.1).empty());
  EXPECT_TRUE(engine.hasPendingClick());
  EXPECT_EQ(engine.tapWindowElapsed(), (Events{E::Click{false}}));
  EXPECT_FALSE(engine.hasPendingClick());
  EXPECT_TRUE(engine.tapWindowElapsed().empty());
}

TEST(GestureEngine, ReleaseVelocityWindowStaysBounded) {
  // A long scroll at a fast touch rate: the history keeps only what the
  // window needs, and the release speed still comes out right.
  GestureEngine engine;
  engine.update(two(100, 100), 0);
  const int steps = 100000;
  const double dt = 0.001;
  for (int i = 1; i <= steps; ++i) engine.update(two(100, 100 + 0.5 * i), dt * i);
  const auto events = engine.update({}, dt * steps + 0.001);
  ASSERT_EQ(events.size(), 1u);
  const auto* ended = events[0].as<E::ScrollEnded>();
  ASSERT_NE(ended, nullptr);
  EXPECT_NEAR(ended->vy, 500, 1e-6);
  EXPECT_EQ(ended->vx, 0);
}

}  // namespace gesture_engine_test
}  // namespace tavrin
