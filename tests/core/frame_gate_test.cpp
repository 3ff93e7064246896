#include "core/frame_gate.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace frame_gate_test {

using Decision = FrameGate::Decision;

// A gate whose shortest round trip is `shortest` and whose smoothed round trip
// is `smoothed`: one sample of each kind (the second chosen so that
// 0.25 x + 0.75 shortest = smoothed).
FrameGate gateWith(double shortest, double smoothed, double fps = 30) {
  FrameGate gate(3, fps);
  gate.markSent(0);
  gate.acknowledge(shortest);
  gate.markSent(0);
  gate.acknowledge(4 * smoothed - 3 * shortest);
  return gate;
}

TEST(FrameGate, NewGateAllowsTwoFramesThenWaits) {
  FrameGate gate(3, 30);
  EXPECT_EQ(gate.limit(), 2);
  EXPECT_EQ(gate.evaluate(1), Decision::send);
  gate.markSent(1);
  EXPECT_EQ(gate.evaluate(1.01), Decision::send);
  gate.markSent(1.01);
  EXPECT_EQ(gate.evaluate(1.02), Decision::wait);
  EXPECT_EQ(gate.inflight(), 2);
  EXPECT_EQ(gate.waiting(), 2);
}

TEST(FrameGate, TimeoutIsStrictAndResetsTheCount) {
  FrameGate gate(3, 30);
  gate.markSent(1);
  gate.markSent(2);
  EXPECT_EQ(gate.evaluate(5), Decision::wait);  // exactly the time-out since the last send
  EXPECT_EQ(gate.evaluate(5.0001), Decision::sendAfterReset);
  EXPECT_EQ(gate.inflight(), 0);
  EXPECT_EQ(gate.waiting(), 0);
  EXPECT_EQ(gate.evaluate(5.0002), Decision::send);
}

TEST(FrameGate, LateAcknowledgementsAfterForcedRestartAreAbsorbed) {
  struct Case {
    int lateAcks;      // acknowledgements of frames sent before the restart
    int64_t inflight;  // after one new send and those late acknowledgements
    int64_t stale;
  };
  for (const Case& c : {Case{0, 1, 2}, Case{1, 1, 1}, Case{2, 1, 0}, Case{3, 0, 0}}) {
    FrameGate gate(3, 30);
    gate.markSent(1);
    gate.markSent(2);
    ASSERT_EQ(gate.evaluate(5.5), Decision::sendAfterReset);
    EXPECT_EQ(gate.stale(), 2);
    gate.markSent(5.5);
    for (int i = 0; i < c.lateAcks; ++i) gate.acknowledge(5.6);
    EXPECT_EQ(gate.inflight(), c.inflight) << c.lateAcks;
    EXPECT_EQ(gate.stale(), c.stale) << c.lateAcks;
  }
}

TEST(FrameGate, LimitFollowsShortestAndSmoothedRoundTrip) {
  struct Case {
    double shortest, smoothed;
    int64_t limit;
  };
  for (const Case& c : {Case{0.02, 0.1, 2}, Case{0.125, 0.2, 5}, Case{0.04, 0.1, 3}, Case{0.25, 0.3, 6},
                        Case{0.05, 0.16, 2}, Case{0.2, 0.41, 2}, Case{0.1, 0.1, 4}}) {
    const FrameGate gate = gateWith(c.shortest, c.smoothed);
    ASSERT_NEAR(*gate.recent(), c.smoothed, 1e-9);
    EXPECT_DOUBLE_EQ(*gate.shortest(), c.shortest);
    EXPECT_EQ(gate.limit(), c.limit) << c.shortest << " " << c.smoothed;
  }
  // A low frame rate counts as at least one frame per second.
  FrameGate slow = gateWith(0.5, 0.5, 0.01);
  EXPECT_EQ(slow.limit(), 2);
}

TEST(FrameGate, StaleAcknowledgementsAreSwallowedAfterReset) {
  FrameGate gate(3, 30);
  gate.markSent(1);
  gate.reset(3);
  gate.markSent(2);
  for (int i = 0; i < 3; ++i) gate.acknowledge(2.5);
  EXPECT_EQ(gate.inflight(), 1);
  EXPECT_FALSE(gate.recent());
  gate.acknowledge(2.5);
  EXPECT_EQ(gate.inflight(), 0);
  EXPECT_DOUBLE_EQ(*gate.recent(), 0.5);

  FrameGate negative(3, 30);
  negative.markSent(1);
  negative.reset(-1);  // as 0
  negative.markSent(2);
  negative.acknowledge(2.25);
  EXPECT_DOUBLE_EQ(*negative.recent(), 0.25);
}

TEST(FrameGate, KeepsTheLast64SamplesAndCountsNegativeRoundTripsAsZero) {
  FrameGate gate(3, 30);
  // First sample is the smallest; it must slide out after 65 acknowledgements.
  for (int i = 0; i < 65; ++i) {
    gate.markSent(i);
    gate.acknowledge(i + (i == 0 ? 0.01 : 0.1 + i * 0.001));
  }
  EXPECT_NEAR(*gate.shortest(), 0.101, 1e-9);

  FrameGate backwards(3, 30);
  backwards.markSent(5);
  backwards.acknowledge(4);
  EXPECT_EQ(*backwards.shortest(), 0);
  backwards.acknowledge(6);  // nothing in flight: stays at 0, no sample
  EXPECT_EQ(backwards.inflight(), 0);
}

TEST(FrameGate, ReleaseForgetsTheNewestSend) {
  FrameGate gate(3, 30);
  gate.markSent(1);
  gate.markSent(2);
  gate.release();
  EXPECT_EQ(gate.inflight(), 1);
  gate.acknowledge(1.3);  // matched with the send at 1, not 2
  EXPECT_DOUBLE_EQ(*gate.recent(), 0.3);
  gate.release();  // nothing left: no underflow
  EXPECT_EQ(gate.inflight(), 0);
  EXPECT_EQ(gate.waiting(), 0);
}

}  // namespace frame_gate_test
}  // namespace tavrin
