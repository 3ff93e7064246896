#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/linux/aac_converter.h"

namespace platform::linux {
namespace aac_converter_test {

using tavrin::AudioBuffer;
using tavrin::AudioFormat;
using tavrin::SampleFormat;

const AudioFormat kStereo48{48000, 2, SampleFormat::float32, true};

TEST(AacConverter, OpensOnlyAtAPositiveBitRate) {
  EXPECT_EQ(AacConverter::make(0), nullptr);
  EXPECT_EQ(AacConverter::make(-64000), nullptr);
  const auto converter = AacConverter::make(64000);
  ASSERT_TRUE(converter);
  EXPECT_EQ(converter->bitRate(), 64000);
  // AudioSpecificConfig of AAC-LC, 48 kHz, stereo (libavcodec adds an
  // explicit "no SBR" extension after these two bytes).
  const auto cookie = converter->magicCookie();
  ASSERT_GE(cookie.size(), 2u);
  EXPECT_EQ(cookie[0], 0x11);
  EXPECT_EQ(cookie[1], 0x90);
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
  const auto converter = AacConverter::make(128000);
  ASSERT_TRUE(converter && converter->setInputFormat(kStereo48));
  const auto first = converter->convert(AudioBuffer::silence(kStereo48, 20 * 1024), 8);
  EXPECT_EQ(first.size(), 8u);
  const auto rest = converter->convert(AudioBuffer::silence(kStereo48, 0), 255);
  // 20 units of input; the codec keeps one back as its delay.
  EXPECT_EQ(first.size() + rest.size(), 19u);
  for (const auto& unit : rest) EXPECT_FALSE(unit.empty());
}

}  // namespace aac_converter_test
}  // namespace platform::linux
