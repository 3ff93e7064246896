#include <gtest/gtest.h>

#include <algorithm>

#include "core/manual_queue.h"
#include "hostkit/stream/system_audio_tap.h"
#include "platform/fake/audio_system.h"

namespace qel {
namespace system_audio_tap_test {

using platform::IOCycle;
using tavrin::AudioBuffer;
using tavrin::AudioFormat;
using tavrin::SampleFormat;

struct TapFixture : ::testing::Test {
  std::shared_ptr<platform::fake::AudioSystem> system = std::make_shared<platform::fake::AudioSystem>();
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("tavrin.audio");
  std::vector<AudioBuffer> delivered;

  std::optional<SystemAudioTap::TapError> begin(SystemAudioTap& tap) {
    return tap.begin(queue, [this](AudioBuffer buffer) { delivered.push_back(std::move(buffer)); });
  }
  bool nothingLeft() const {
    return system->liveSinks() == 0 && system->liveRecorders() == 0 && !system->outputSilenced();
  }
};

TEST_F(TapFixture, BeginRecordsItsOwnSinkBeforeTheSpeakersGoQuietAndDeliversFragments) {
  {
    SystemAudioTap tap(system, true);
    ASSERT_EQ(begin(tap), std::nullopt);
    EXPECT_TRUE(system->outputSilenced());
    EXPECT_EQ(system->lastSink(), (platform::SinkDescription{"Tavrin Veru", SystemAudioTap::format}));
    EXPECT_EQ(system->lastSinkOutput(), "fake-speakers");
    // The streams move only once their sound is read.
    EXPECT_EQ(system->calls(),
              (std::vector<std::string>{"defaultOutput", "createSink", "sinkFormat 100", "createRecorder 100",
                                        "startRecorder 1", "redirectPlayback 100"}));

    // One interleaved float stereo fragment of 3 frames (24 bytes) plus a stray byte.
    tavrin::Bytes bytes(25, 1);
    ASSERT_EQ(system->playCycle(IOCycle{{bytes}, 12.5}), 1u);
    EXPECT_TRUE(delivered.empty());  // only on the queue
    queue->runDue();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].format, (AudioFormat{48000, 2, SampleFormat::float32, true}));
    EXPECT_EQ(delivered[0].frames, 3u);
    EXPECT_EQ(delivered[0].buffers, std::vector<tavrin::Bytes>{tavrin::Bytes(24, 1)});
    EXPECT_EQ(delivered[0].uptime, 12.5);
  }  // dropping the tap stops it: the sound first goes back, then the sink goes
  EXPECT_TRUE(nothingLeft());
  const auto calls = system->calls();
  const std::vector<std::string> tail(calls.end() - 3, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"restorePlayback 100", "destroyRecorder 1", "destroySink 100"}));
  EXPECT_EQ(system->playCycle(IOCycle{{tavrin::Bytes(8)}, 0}), 0u);
}

TEST_F(TapFixture, EachFailingStepIsNamedAndStopCleansUp) {
  struct Case {
    std::string method;  // the failing call, or a scripted answer
    std::string step;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"defaultOutput", "find the output", 6},
      {"no output", "read the output's name", 2003332927},
      {"createSink", "create the device", 17},
      {"sinkFormat", "read the format", 5},
      {"bad format", "read the format", 1970171760},
      {"createRecorder", "add the reader", 3},
      {"startRecorder", "start", 6},
      {"redirectPlayback", "create the tap", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    system = std::make_shared<platform::fake::AudioSystem>();
    platform::fake::AudioSystem::Script script;
    if (c.method == "no output") {
      script.output = std::nullopt;
    } else if (c.method == "bad format") {
      script.sinkFormat.channels = 0;
    } else {
      script.failures[c.method] = c.status;
    }
    system->script(script);

    SystemAudioTap tap(system, true);
    const auto error = begin(tap);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, (SystemAudioTap::TapError{c.step, c.status}));
    EXPECT_EQ(error->description(), "status(\"" + c.step + "\", " + std::to_string(c.status) + ")");
    if (c.method == "startRecorder") {
      // Half made: the sink and its recorder stay until stop().
      EXPECT_EQ(system->liveSinks(), 1u);
      EXPECT_EQ(system->liveRecorders(), 1u);
    }
    tap.stop();
    EXPECT_TRUE(nothingLeft());
    EXPECT_FALSE(tap.redirected());
    EXPECT_EQ(tap.recorderID(), std::nullopt);
    if (c.method == "redirectPlayback") {
      // A move that failed half-way is given back all the same.
      const auto calls = system->calls();
      EXPECT_NE(std::find(calls.begin(), calls.end(), "restorePlayback 100"), calls.end());
    }
  }
}

TEST_F(TapFixture, StopIsHarmlessWhenNothingExists) {
  SystemAudioTap tap(system, true);
  tap.stop();
  tap.stop();
  EXPECT_TRUE(system->calls().empty());
  ASSERT_EQ(begin(tap), std::nullopt);
  tap.stop();
  const size_t afterFirstStop = system->calls().size();
  tap.stop();
  EXPECT_EQ(system->calls().size(), afterFirstStop);
}

TEST_F(TapFixture, AnUnmutedTapLeavesTheSpeakersPlaying) {
  SystemAudioTap tap(system, false);
  ASSERT_EQ(begin(tap), std::nullopt);
  EXPECT_FALSE(system->outputSilenced());
  EXPECT_EQ(system->liveRecorders(), 1u);
}

TEST(SystemAudioTapCopy, CycleShapes) {
  const AudioFormat interleaved{48000, 2, SampleFormat::float32, true};  // 8 bytes a frame
  const AudioFormat planar{44100, 2, SampleFormat::int16, false};        // 2 bytes a frame per buffer
  using Buffers = std::vector<std::optional<tavrin::Bytes>>;
  EXPECT_EQ(SystemAudioTap::copy(IOCycle{{}, 0}, interleaved), std::nullopt);
  EXPECT_EQ(SystemAudioTap::copy(IOCycle{Buffers{tavrin::Bytes(7)}, 0}, interleaved), std::nullopt);
  EXPECT_EQ(SystemAudioTap::copy(IOCycle{Buffers{std::nullopt}, 0}, interleaved), std::nullopt);
  EXPECT_EQ(SystemAudioTap::copy(IOCycle{Buffers{tavrin::Bytes(8), tavrin::Bytes(8)}, 0}, interleaved), std::nullopt);
  EXPECT_EQ(SystemAudioTap::copy(IOCycle{Buffers{tavrin::Bytes(4)}, 0}, planar), std::nullopt);
  EXPECT_EQ(SystemAudioTap::copy(IOCycle{Buffers{tavrin::Bytes(4), std::nullopt}, 0}, planar), std::nullopt);

  // The first buffer sets the frame count; a longer second one is cut to it,
  // a shorter one keeps only its own bytes.
  const auto cut = SystemAudioTap::copy(IOCycle{Buffers{tavrin::Bytes(5, 1), tavrin::Bytes(9, 2)}, 0}, planar);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->frames, 2u);
  EXPECT_EQ(cut->buffers, (std::vector<tavrin::Bytes>{tavrin::Bytes(4, 1), tavrin::Bytes(4, 2)}));
  const auto short2 = SystemAudioTap::copy(IOCycle{Buffers{tavrin::Bytes(8, 1), tavrin::Bytes(2, 2)}, 0}, planar);
  ASSERT_TRUE(short2);
  EXPECT_EQ(short2->frames, 4u);
  EXPECT_EQ(short2->buffers[1], tavrin::Bytes(2, 2));
  EXPECT_EQ(short2->usableFrames(), 1u);
}

}  // namespace system_audio_tap_test
}  // namespace qel
