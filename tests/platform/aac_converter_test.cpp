#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/log.h"
#include "platform/linux/aac_converter.h"

namespace platform::linux {
namespace aac_converter_test {

using tavrin::AudioBuffer;
using tavrin::AudioFormat;
using tavrin::SampleFormat;

const AudioFormat kStereo48{48000, 2, SampleFormat::float32, true};

// The host's encoder (VisualOn's) and libavcodec's own, which stands in at
// the rates VisualOn's does not take; `delay`: the units a coder keeps back.
struct Coder {
  const char* name;
  AacTuning tuning;
  size_t delay;
};
const Coder kCoders[] = {{"host", AacTuning::standard(), 0}, {"libav", AacTuning{}, 1}};

TEST(AacConverter, OpensOnlyAtAPositiveBitRate) {
  for (const Coder& coder : kCoders) {
    EXPECT_EQ(AacConverter::make(0, coder.tuning), nullptr) << coder.name;
    EXPECT_EQ(AacConverter::make(-64000, coder.tuning), nullptr) << coder.name;
    const auto converter = AacConverter::make(64000, coder.tuning);
    ASSERT_TRUE(converter) << coder.name;
    EXPECT_EQ(converter->bitRate(), 64000);
    // AudioSpecificConfig of AAC-LC, 48 kHz, stereo (libavcodec adds an
    // explicit "no SBR" extension after these two bytes).
    const auto cookie = converter->magicCookie();
    ASSERT_GE(cookie.size(), 2u) << coder.name;
    EXPECT_EQ(cookie[0], 0x11) << coder.name;
    EXPECT_EQ(cookie[1], 0x90) << coder.name;
  }
}

// Loud noise, which takes every bit it is given: what the codec really
// spends, in bits per second.
double spentBitRate(int bitRate) {
  const auto converter = AacConverter::make(bitRate);
  if (!converter || !converter->setInputFormat(kStereo48)) return 0;
  constexpr uint32_t frames = 3 * 48000;
  AudioBuffer noise = AudioBuffer::silence(kStereo48, frames);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> level(-0.5f, 0.5f);
  auto* samples = reinterpret_cast<float*>(noise.buffers[0].data());
  for (size_t i = 0; i < size_t(frames) * 2; ++i) samples[i] = level(random);
  const auto units = converter->convert(noise, 1000);
  size_t bytes = 0;
  for (const auto& unit : units) bytes += unit.size();
  return units.empty() ? 0 : double(bytes) * 8 * 48000 / (1024.0 * double(units.size()));
}

TEST(AacConverter, SpendsTheBitRateAskedForEvenWhereVisualOnsCoderWouldNot) {
  // VisualOn's encoder quietly codes at 128 kbit/s outside 8 to 320 kbit/s:
  // there libavcodec's takes over.
  for (const int bitRate : {16000, 64000, 128000, 256000, 320000, 400000}) {
    EXPECT_NEAR(spentBitRate(bitRate), bitRate, bitRate * 0.1) << bitRate;
  }
}

TEST(AacConverter, OpensWithItsTuningAcrossTheBitRatesAndRefusesATuningTheCodecDoesNot) {
  // The device's bounds of the bit rate, and the default.
  for (const int bitRate : {32000, 128000, 256000}) {
    const auto converter = AacConverter::make(bitRate);
    ASSERT_TRUE(converter) << bitRate;
    ASSERT_TRUE(converter->setInputFormat(kStereo48));
    EXPECT_FALSE(converter->convert(AudioBuffer::silence(kStereo48, 4096), 255).empty()) << bitRate;
  }
  EXPECT_TRUE(AacConverter::make(128000, {{}, 15000}));
  for (const AacTuning& refused :
       std::vector<AacTuning>{{{{"no_such_option", "1"}}, 0}, {{{"aac_coder", "slowest"}}, 0}}) {
    EXPECT_EQ(AacConverter::make(128000, refused), nullptr) << refused.options[0].first;
  }
}

TEST(AacConverter, RefusesFormatsItCannotResample) {
  const auto converter = AacConverter::make(128000);
  ASSERT_TRUE(converter);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const AudioFormat& bad : std::vector<AudioFormat>{{48000, 0, SampleFormat::float32, true},
                                                         {0, 2, SampleFormat::int16, true},
                                                         {nan, 2, SampleFormat::float32, false},
                                                         {4e6, 2, SampleFormat::float32, true},
                                                         {48000, 65, SampleFormat::float32, false}}) {
    EXPECT_FALSE(converter->setInputFormat(bad)) << bad.sampleRate << " Hz, " << bad.channels << " channels";
  }
  for (const AudioFormat& good : std::vector<AudioFormat>{
           {8000, 1, SampleFormat::int16, true}, {96000, 6, SampleFormat::int32, false}, kStereo48}) {
    EXPECT_TRUE(converter->setInputFormat(good)) << good.sampleRate << " Hz";
  }
}

TEST(AacConverter, TakesOnlyItsInputFormatAndKeepsItAfterARefusal) {
  const auto converter = AacConverter::make(128000);
  ASSERT_TRUE(converter);
  // No input format yet: nothing is taken.
  EXPECT_TRUE(converter->convert(AudioBuffer::silence(kStereo48, 8192), 255).empty());
  ASSERT_TRUE(converter->setInputFormat(kStereo48));
  EXPECT_FALSE(converter->setInputFormat({48000, 0, SampleFormat::float32, true}));
  // Another format than the input's is not taken either.
  EXPECT_TRUE(converter->convert(AudioBuffer::silence({44100, 2, SampleFormat::int16, true}, 8192), 255).empty());
  EXPECT_FALSE(converter->convert(AudioBuffer::silence(kStereo48, 8192), 255).empty());
}

TEST(AacConverter, HoldsBackUnitsBeyondTheLimit) {
  for (const Coder& coder : kCoders) {
    const auto converter = AacConverter::make(128000, coder.tuning);
    ASSERT_TRUE(converter && converter->setInputFormat(kStereo48));
    const auto first = converter->convert(AudioBuffer::silence(kStereo48, 20 * 1024), 8);
    EXPECT_EQ(first.size(), 8u) << coder.name;
    const auto rest = converter->convert(AudioBuffer::silence(kStereo48, 0), 255);
    // 20 units of input, less what the codec keeps back as its delay.
    EXPECT_EQ(first.size() + rest.size(), 20u - coder.delay) << coder.name;
    for (const auto& unit : rest) EXPECT_FALSE(unit.empty());
  }
}

// Sound the codec refuses (libavcodec's takes no NaN) drops its units with
// one line for the kind of failure, however many units fail, and the sound
// after it is coded again.
TEST(AacConverter, AUnitTheCodecRefusesIsDroppedWithOneLineAndTheSoundAfterGoesOn) {
  tavrin::LogCapture log;
  const auto converter = AacConverter::make(128000, AacTuning{});
  ASSERT_TRUE(converter && converter->setInputFormat(kStereo48));
  AudioBuffer broken = AudioBuffer::silence(kStereo48, 40 * 1024);
  auto* samples = reinterpret_cast<float*>(broken.buffers[0].data());
  std::fill_n(samples, 40 * 1024 * 2, std::numeric_limits<float>::quiet_NaN());
  for (int i = 0; i < 3; ++i) converter->convert(broken, 255);
  EXPECT_EQ(log.count("sound: AAC encoding dropped sound: libavcodec refused the unit: "), 1u)
      << ::testing::PrintToString(log.lines());
  // libavcodec's own word on it, once too.
  EXPECT_LE(log.count("NaN"), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_LE(log.lines().size(), 2u) << ::testing::PrintToString(log.lines());
  // The refused units are gone, not waiting before the next sound.
  const auto after = converter->convert(AudioBuffer::silence(kStereo48, 20 * 1024), 255);
  EXPECT_GE(after.size(), 15u);
  EXPECT_LE(after.size(), 20u);
}

}  // namespace aac_converter_test
}  // namespace platform::linux
