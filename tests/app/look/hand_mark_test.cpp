#include "app/look/hand_mark.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qel::app {
namespace hand_mark_test {

using Kind = PathCommand::Kind;

PathCommand move(double x, double y) { return {Kind::move, {}, {}, {x, y}}; }
PathCommand line(double x, double y) { return {Kind::line, {}, {}, {x, y}}; }
PathCommand cubic(MarkPoint a, MarkPoint b, MarkPoint to) { return {Kind::cubic, a, b, to}; }
PathCommand close() { return {Kind::close, {}, {}, {}}; }

TEST(SVGPathTest, ReadsWhatItKnowsAndSkipsTheRest) {
  struct Case {
    const char* data;
    MarkPath path;
  };
  const Case cases[] = {
      {"M10 20 30 40", {move(10, 20), line(30, 40)}},
      {"M10 20 30", {move(10, 20)}},
      {"M0 0L-5-5", {move(0, 0), line(-5, -5)}},
      {"M1e-2 2.5e1", {move(0.01, 25)}},
      {"M.5.5", {move(0.5, 0.5)}},
      {"M1 1m10 10 20 20L3 3", {move(1, 1), line(3, 3)}},
      {"M0 0C1 2 3 4 5 6 7 8", {move(0, 0), cubic({1, 2}, {3, 4}, {5, 6})}},
      {"10 20", {move(10, 20)}},
      {"M2,3H7V9Z", {move(2, 3), line(7, 3), line(7, 9), close()}},
      {"M1 2L3 # 4 5Q1 1 2 2L6 7", {move(1, 2), line(3, 4), line(6, 7)}},
      {"M1 2L3 x 4 5L6 7", {move(1, 2), line(6, 7)}},  // any other letter is a command
      {"", {}},
      {"L1", {}},
      {"M--1 2 3 4", {move(-1, 2), line(3, 4)}},  // a lone "-" is dropped
  };
  for (const auto& c : cases) EXPECT_EQ(SVGPath::parse(c.data), c.path) << c.data;
}

// The bounds of a path's end and control points.
struct Box {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
};
Box boxOf(const MarkPath& path) {
  Box box;
  for (const auto& command : path) {
    if (command.kind == Kind::close) continue;
    for (const auto& p : {command.to}) {
      box.left = std::min(box.left, p.x);
      box.right = std::max(box.right, p.x);
      box.top = std::min(box.top, p.y);
      box.bottom = std::max(box.bottom, p.y);
    }
  }
  return box;
}

TEST(MarkShapesTest, OutlinesAreClosedAndInTheirPlaces) {
  for (const auto* path : {&MarkShapes::sleeve(), &MarkShapes::hand(), &MarkShapes::cuff(), &MarkShapes::dot()}) {
    ASSERT_GE(path->size(), 3u);
    EXPECT_EQ(path->front().kind, Kind::move);
    EXPECT_EQ(path->back().kind, Kind::close);
  }
  EXPECT_EQ(MarkShapes::creases().size(), 2u);
  EXPECT_EQ(MarkShapes::lines().size(), 11u);
  EXPECT_EQ(MarkShapes::menuCreases().size(), 2u);
  EXPECT_EQ(MarkShapes::lines().back().back(), cubic({486, 691}, {508, 641}, {512, 581}));

  // The wrist is a straight edge at x 265, just right of the cuff.
  const auto& hand = MarkShapes::hand();
  EXPECT_EQ(hand.front(), move(265, 404));
  EXPECT_EQ(hand[hand.size() - 2], line(265, 404));
  EXPECT_EQ(hand[hand.size() - 3].to, (MarkPoint{265, 736.5}));
  const auto handBox = boxOf(hand);
  EXPECT_GE(handBox.left, 265);
  EXPECT_LE(handBox.right, 891.2);
  EXPECT_GE(handBox.top, 182.4);
  EXPECT_LE(handBox.bottom, 888.8);
  // The drop's base is its lowest point, by the anchor it jumps from.
  const auto dotBox = boxOf(MarkShapes::dot());
  EXPECT_GE(dotBox.left, 804.3);
  EXPECT_LE(dotBox.right, 903.7);
  EXPECT_GE(dotBox.top, 181.5);
  EXPECT_LE(dotBox.bottom, 292.5);
  EXPECT_NEAR(dotBox.bottom, 292.5, 2);
}

TEST(MarkWaveTest, PoseFollowsTheKeyframes) {
  const auto near = [](const MarkPose& got, const MarkPose& want, double at) {
    EXPECT_NEAR(got.dotY, want.dotY, 1e-6) << at;
    EXPECT_NEAR(got.dotScaleX, want.dotScaleX, 1e-6) << at;
    EXPECT_NEAR(got.dotScaleY, want.dotScaleY, 1e-6) << at;
  };
  EXPECT_EQ(MarkWave::pose(0), MarkPose::rest());
  EXPECT_EQ(MarkWave::pose(-1), MarkPose::rest());
  EXPECT_EQ(MarkWave::pose(0.1), MarkPose::rest());
  EXPECT_NEAR(MarkWave::pose(0.374).angle, -13, 1e-6);
  EXPECT_NEAR(MarkWave::pose(0.556).angle, 4, 1e-6);
  EXPECT_NEAR(MarkWave::pose(0.71).angle, -1.2, 1e-6);
  for (double at : {0.85, 0.9}) EXPECT_NEAR(MarkWave::pose(at).angle, 0, 1e-9) << at;
  // The drop's tracks.
  near(MarkWave::pose(0.68), {0, -60, 0.95, 1.06}, 0.68);
  near(MarkWave::pose(0.8375), {0, 0, 1.12, 0.88}, 0.8375);
  for (double at : {0.95, 1.0, 30.0}) EXPECT_EQ(MarkWave::pose(at), MarkPose::rest()) << at;
  // Between keyframes the arm passes through, never beyond, its turns.
  for (double at = 0; at < 1; at += 0.01) {
    const auto pose = MarkWave::pose(at);
    EXPECT_GE(pose.angle, -13 - 1e-9) << at;
    EXPECT_LE(pose.angle, 4 + 1e-9) << at;
  }
}

TEST(TimingCurveTest, EndsFixedAndEasedBetween) {
  for (const auto curve : {TimingCurve::linear(), TimingCurve::easeInOut(), TimingCurve::easeOut()}) {
    EXPECT_EQ(curve.value(0), 0);
    EXPECT_EQ(curve.value(1), 1);
  }
  EXPECT_NEAR(TimingCurve::linear().value(0.3), 0.3, 1e-9);
  EXPECT_NEAR(TimingCurve::easeInOut().value(0.5), 0.5, 1e-9);
  EXPECT_LT(TimingCurve::easeInOut().value(0.2), 0.2);
  EXPECT_GT(TimingCurve::easeOut().value(0.2), 0.2);
}

}  // namespace hand_mark_test
}  // namespace qel::app
