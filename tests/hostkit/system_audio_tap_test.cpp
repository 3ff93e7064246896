#include <gtest/gtest.h>

#include <cctype>

#include "core/manual_queue.h"
#include "hostkit/stream/system_audio_tap.h"
#include "platform/fake/audio_system.h"

namespace qel {
namespace system_audio_tap_test {

using platform::IOCycle;
using tavrin::AudioBuffer;
using tavrin::AudioFormat;
using tavrin::SampleFormat;

// A random UUID in upper-case text: version 4, variant bits 10.
bool isRandomUUID(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return false;
    if (!dash && !(std::isdigit(uint8_t(s[i])) || (s[i] >= 'A' && s[i] <= 'F'))) return false;
  }
  return s[14] == '4' && std::string("89AB").find(s[19]) != std::string::npos;
}

struct TapFixture : ::testing::Test {
  std::shared_ptr<platform::fake::AudioSystem> system = std::make_shared<platform::fake::AudioSystem>();
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("tavrin.audio");
  std::vector<AudioBuffer> delivered;

  std::optional<SystemAudioTap::TapError> begin(SystemAudioTap& tap) {
    return tap.begin(queue, [this](AudioBuffer buffer) { delivered.push_back(std::move(buffer)); });
  }
  bool nothingLeft() const {
    return system->liveTaps() == 0 && system->liveDevices() == 0 && system->liveProcs() == 0 &&
           !system->outputSilenced();
  }
};

TEST_F(TapFixture, BeginBuildsAMutingTapAndDeliversCycles) {
  {
    SystemAudioTap tap(system, true);
    ASSERT_EQ(begin(tap), std::nullopt);
    EXPECT_TRUE(system->outputSilenced());

    const auto description = system->lastTap();
    ASSERT_TRUE(description);
    EXPECT_TRUE(description->global);
    EXPECT_EQ(description->processes, std::vector<uint32_t>{77});  // leaves this process out
    EXPECT_TRUE(description->stereoMixdown);
    EXPECT_EQ(description->name, "Tavrin Veru");
    EXPECT_TRUE(description->isPrivate);
    EXPECT_EQ(description->muting, platform::TapMuting::mutedWhenTapped);
    EXPECT_TRUE(isRandomUUID(description->uuid)) << description->uuid;

    const auto device = system->lastDevice();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name, "Tavrin Veru");
    EXPECT_TRUE(isRandomUUID(device->uid)) << device->uid;
    EXPECT_NE(device->uid, description->uuid);
    EXPECT_EQ(device->clockDeviceUID, "fake-speakers");
    EXPECT_TRUE(device->isPrivate);
    EXPECT_FALSE(device->stacked);
    EXPECT_TRUE(device->tapAutoStart);
    EXPECT_EQ(device->subdeviceUIDs, std::vector<std::string>{"fake-speakers"});
    EXPECT_EQ(device->taps, (std::vector<platform::AggregateDeviceDescription::Tap>{{description->uuid, true}}));

    // One interleaved float stereo cycle of 3 frames (24 bytes) plus a stray byte.
    tavrin::Bytes bytes(25, 1);
    ASSERT_EQ(system->playCycle(IOCycle{{bytes}, 12.5}), 1u);
    EXPECT_TRUE(delivered.empty());  // only on the queue
    queue->runDue();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].format, (AudioFormat{48000, 2, SampleFormat::float32, true}));
    EXPECT_EQ(delivered[0].frames, 3u);
    EXPECT_EQ(delivered[0].buffers, std::vector<tavrin::Bytes>{tavrin::Bytes(24, 1)});
    EXPECT_EQ(delivered[0].uptime, 12.5);
  }  // dropping the tap stops it
  EXPECT_TRUE(nothingLeft());
  const auto calls = system->calls();
  const std::vector<std::string> tail(calls.end() - 4, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"stopDevice 200", "destroyIOProc 200", "destroyAggregateDevice 200",
                                            "destroyProcessTap 100"}));
  EXPECT_EQ(system->playCycle(IOCycle{{tavrin::Bytes(8)}, 0}), 0u);
}

TEST_F(TapFixture, WithoutItsOwnProcessObjectTheTapTakesEverything) {
  auto script = platform::fake::AudioSystem::Script{};
  script.ownProcess = std::nullopt;
  system->script(script);
  SystemAudioTap tap(system, true);
  ASSERT_EQ(begin(tap), std::nullopt);
  EXPECT_TRUE(system->lastTap()->processes.empty());
}

TEST_F(TapFixture, EachFailingStepIsNamedAndStopCleansUp) {
  struct Case {
    std::string method;  // the failing call, or a scripted answer
    std::string step;
    int32_t status;
  };
  const std::vector<Case> cases = {
      {"createProcessTap", "create the tap", -50},
      {"defaultOutputDevice", "find the output", 561211770},
      {"deviceUID", "read the output's name", 1852797029},
      {"no uid", "read the output's name", 2003332927},
      {"createAggregateDevice", "create the device", -66680},
      {"tapFormat", "read the format", 560226676},
      {"bad format", "read the format", 1970171760},
      {"createIOProc", "add the reader", -1},
      {"startDevice", "start", 1852797029},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    system = std::make_shared<platform::fake::AudioSystem>();
    platform::fake::AudioSystem::Script script;
    if (c.method == "no uid") {
      script.outputUID = std::nullopt;
    } else if (c.method == "bad format") {
      script.tapFormat.channels = 0;
    } else {
      script.failures[c.method] = c.status;
    }
    system->script(script);

    SystemAudioTap tap(system, true);
    const auto error = begin(tap);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, (SystemAudioTap::TapError{c.step, c.status}));
    EXPECT_EQ(error->description(), "status(\"" + c.step + "\", " + std::to_string(c.status) + ")");
    if (c.method == "createAggregateDevice") {
      // Half made: the tap exists and keeps the speakers quiet until stop().
      EXPECT_NE(tap.tapID(), 0u);
      EXPECT_TRUE(system->outputSilenced());
    }
    tap.stop();
    EXPECT_TRUE(nothingLeft());
    EXPECT_EQ(tap.tapID(), 0u);
    EXPECT_EQ(tap.deviceID(), 0u);
    EXPECT_EQ(tap.procID(), std::nullopt);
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
  EXPECT_EQ(system->lastTap()->muting, platform::TapMuting::unmuted);
  EXPECT_FALSE(system->outputSilenced());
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
