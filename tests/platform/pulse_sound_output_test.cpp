#include "platform/linux/pulse_sound_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "tests/support/aac_tone.h"
#include "tests/support/pulse_server.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace pulse_sound_output_test {

using tavrin::test::PulseServer;
using tavrin::test::SoundServerKind;
using tavrin::test::waitUntil;

// A tone as the output takes it: float planes.
tavrin::AudioBuffer planarTone(double hz, float level, uint32_t frames) {
  tavrin::AudioBuffer buffer = tavrin::AudioBuffer::silence(SoundOutput::format, frames);
  for (uint32_t i = 0; i < frames; ++i) {
    const float value = level * float(std::sin(2 * std::numbers::pi * hz * i / 48000));
    for (auto& channel : buffer.buffers) std::memcpy(channel.data() + size_t(i) * sizeof value, &value, sizeof value);
  }
  return buffer;
}

float loudest(const std::vector<float>& samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

struct PulseOutput : ::testing::TestWithParam<SoundServerKind> {
  std::unique_ptr<PulseServer> pulse;
  std::shared_ptr<platform::SoundOutput> output;

  void SetUp() override {
    std::string why;
    pulse = PulseServer::start(&why, GetParam());
    if (!pulse) GTEST_SKIP() << "no private sound server here: " << why;
    output = PulseSoundOutputFactory(pulse->server()).make();
  }
  void TearDown() override {
    output.reset();
    pulse.reset();
  }
};

TEST_P(PulseOutput, PlaysScheduledSoundAtThePaceOfTheServer) {
  ASSERT_TRUE(output->start());
  EXPECT_TRUE(output->running());
  EXPECT_FALSE(output->renderPosition());  // not playing yet
  output->play();
  ASSERT_TRUE(waitUntil([&] { return output->renderPosition().has_value(); }, 10));
  const int64_t first = *output->renderPosition();
  const auto start = std::chrono::steady_clock::now();
  // Half a second of the timeline takes about half a second: the server paces it.
  ASSERT_TRUE(waitUntil([&] { return *output->renderPosition() >= first + 24000; }, 10));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(elapsed, 0.35);

  auto recorder = pulse->record();
  ASSERT_TRUE(recorder);
  const int64_t at = *output->renderPosition() + 4800;
  output->schedule(planarTone(1000, 0.5f, 24000), at);
  const auto heard = recorder->read(1.0);
  ASSERT_FALSE(heard.empty());
  EXPECT_NEAR(loudest(heard), 0.5f, 0.01f);

  // Stopping the player drops what was scheduled: silence follows.
  output->schedule(planarTone(1000, 0.5f, 96000), *output->renderPosition() + 4800);
  output->stopPlaying();
  EXPECT_FALSE(output->renderPosition());
  recorder->read(0.2);  // what was already on its way
  EXPECT_EQ(loudest(recorder->read(0.5)), 0.0f);
}

TEST_P(PulseOutput, ALostServerIsAConfigurationChangeAndNoServerNoStart) {
  tavrin::LogCapture log;
  std::atomic<int> changes{0};
  output->setOnConfigurationChange([&] { ++changes; });
  ASSERT_TRUE(output->start());
  output->play();
  ASSERT_TRUE(waitUntil([&] { return output->renderPosition().has_value(); }, 10));
  pulse->stop();
  ASSERT_TRUE(waitUntil([&] { return changes == 1; }, 10));
  EXPECT_FALSE(output->running());
  EXPECT_FALSE(output->start());
  EXPECT_FALSE(output->start());
  EXPECT_EQ(log.count("sound: no sound server"), 1u);
  EXPECT_EQ(changes.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseOutput, ::testing::ValuesIn(tavrin::test::everySoundServer),
                         tavrin::test::SoundServerName());

}  // namespace pulse_sound_output_test
}  // namespace platform::linux
