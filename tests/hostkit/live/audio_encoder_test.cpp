#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "hostkit/stream/audio_encoder.h"
#include "platform/fake/audio_converter.h"
#include "platform/linux/aac_converter.h"

namespace qel {
namespace audio_encoder_test {

using tavrin::AudioBuffer;
using tavrin::AudioFormat;
using tavrin::AudioPacket;
using tavrin::Bytes;
using tavrin::SampleFormat;

const AudioFormat kStereo48{48000, 2, SampleFormat::float32, true};

// ---- The encoder's own rules, over the stand-in codec ----

struct FakeEncoderFixture : ::testing::Test {
  platform::fake::AudioConverterFactory converters;
  std::unique_ptr<AudioEncoder> encoder = AudioEncoder::make(converters, 64);
  std::optional<AudioPacket> feed(uint32_t frames, const AudioFormat& format = kStereo48) {
    return encoder->encode(AudioBuffer::silence(format, frames));
  }
};

TEST_F(FakeEncoderFixture, MakeOpensTheCodecAtTheBitRate) {
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->bitRate(), 64000);
  EXPECT_EQ(converters.record().bitRates, std::vector<int>{64000});
  EXPECT_EQ(AudioEncoder::make(converters, 0), nullptr);
  converters.refuseOutput(true);
  EXPECT_EQ(AudioEncoder::make(converters, 128), nullptr);
}

TEST_F(FakeEncoderFixture, SeqAndCookieCountOnlyReturnedPackets) {
  EXPECT_EQ(feed(500), std::nullopt);  // not a whole unit yet
  EXPECT_EQ(encoder->seq(), 0u);
  const auto first = feed(600);  // 1100 frames: one unit, 76 wait
  ASSERT_TRUE(first);
  EXPECT_EQ(first->seq, 1u);
  EXPECT_EQ(first->cookie, (Bytes{0x11, 0x90}));
  EXPECT_EQ(first->units.size(), 1u);
  const auto second = feed(2048);  // 2124: two units
  ASSERT_TRUE(second);
  EXPECT_EQ(second->seq, 2u);
  EXPECT_TRUE(second->cookie.empty());
  EXPECT_EQ(second->units.size(), 2u);
}

TEST_F(FakeEncoderFixture, WithoutACookieTheNextPacketTriesAgain) {
  converters.setCookie({});
  auto packet = feed(1024);
  ASSERT_TRUE(packet);
  EXPECT_TRUE(packet->cookie.empty());
  converters.setCookie({0x12, 0x10});
  packet = feed(1024);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->cookie, (Bytes{0x12, 0x10}));
  EXPECT_TRUE(feed(1024)->cookie.empty());
}

TEST_F(FakeEncoderFixture, ANewFormatBringsTheCookieAgainAndKeepsPendingSound) {
  const AudioFormat tap{48000, 2, SampleFormat::float32, false};
  ASSERT_TRUE(feed(1024));
  EXPECT_EQ(feed(1000), std::nullopt);
  const auto changed = feed(24, tap);  // 1000 waiting + 24 new make a unit
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->seq, 2u);
  EXPECT_FALSE(changed->cookie.empty());
  EXPECT_EQ(converters.record().inputFormats, (std::vector<AudioFormat>{kStereo48, tap}));
  EXPECT_EQ(converters.record().bitRates.size(), 1u);  // the codec carries on
}

TEST_F(FakeEncoderFixture, ARefusedFormatChangesNothing) {
  const AudioFormat odd{48000, 6, SampleFormat::int32, true};
  converters.refuseInput(odd);
  ASSERT_TRUE(feed(1024));
  EXPECT_EQ(feed(4096, odd), std::nullopt);
  EXPECT_EQ(encoder->seq(), 1u);
  const auto next = feed(1024);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->seq, 2u);
  EXPECT_TRUE(next->cookie.empty());  // still the same input format
}

TEST_F(FakeEncoderFixture, NoPacketHoldsMoreUnitsThanTheWireCounts) {
  const auto big = feed(300 * 1024);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->units.size(), AudioEncoder::maxUnits);
  EXPECT_TRUE(big->encoded());  // still fits the wire's one-byte count
  const auto rest = feed(0);    // the units held back come with the next call
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->units.size(), 45u);
  EXPECT_EQ(rest->seq, 2u);
}

// ---- Real AAC: encoded here, decoded back with libavcodec ----

// A 1 kHz tone of amplitude 0.5 on both channels, continuous in time whatever
// the formats the run is cut into.
struct Tone {
  double seconds = 0;

  AudioBuffer next(const AudioFormat& format, uint32_t frames) {
    AudioBuffer buffer = AudioBuffer::silence(format, frames);
    for (uint32_t i = 0; i < frames; ++i) {
      const double value = 0.5 * std::sin(2 * std::numbers::pi * 1000 * (seconds + i / format.sampleRate));
      for (uint32_t c = 0; c < format.channels; ++c) {
        const size_t index = format.interleaved ? size_t(i) * format.channels + c : i;
        uint8_t* at = buffer.buffers[format.interleaved ? 0 : c].data() + index * format.bytesPerSample();
        if (format.sample == SampleFormat::float32) {
          const float f = float(value);
          std::memcpy(at, &f, 4);
        } else if (format.sample == SampleFormat::int16) {
          const int16_t s = int16_t(std::lround(value * 32767));
          std::memcpy(at, &s, 2);
        } else {
          const int32_t s = int32_t(std::lround(value * 2147483647.0));
          std::memcpy(at, &s, 4);
        }
      }
    }
    seconds += frames / format.sampleRate;
    return buffer;
  }
};

struct Decoded {
  std::vector<int> frameSizes;
  std::vector<float> channel[2];
};

Decoded decode(const Bytes& cookie, const std::vector<Bytes>& units) {
  Decoded out;
  const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* context = avcodec_alloc_context3(aac);
  context->extradata = static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(context->extradata, cookie.data(), cookie.size());
  context->extradata_size = int(cookie.size());
  EXPECT_EQ(avcodec_open2(context, aac, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (const auto& unit : units) {
    EXPECT_EQ(av_new_packet(packet, int(unit.size())), 0);
    std::memcpy(packet->data, unit.data(), unit.size());
    EXPECT_EQ(avcodec_send_packet(context, packet), 0);
    av_packet_unref(packet);
    while (avcodec_receive_frame(context, frame) == 0) {
      EXPECT_EQ(frame->format, AV_SAMPLE_FMT_FLTP);
      EXPECT_EQ(frame->ch_layout.nb_channels, 2);
      EXPECT_EQ(frame->sample_rate, 48000);
      out.frameSizes.push_back(frame->nb_samples);
      for (int c = 0; c < 2; ++c) {
        const auto* samples = reinterpret_cast<const float*>(frame->data[c]);
        out.channel[c].insert(out.channel[c].end(), samples, samples + frame->nb_samples);
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return out;
}

// Frequency from rising zero crossings, leaving out the codec's start-up.
double frequencyOf(const std::vector<float>& samples) {
  const size_t from = 4096, to = samples.size() - 1024;
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = from; i < to; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  }
  return crossings < 2 ? 0 : 48000.0 * double(crossings - 1) / double(last - first);
}

double rmsOf(const std::vector<float>& samples) {
  double sum = 0;
  for (size_t i = 4096; i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(samples.size() - 4096));
}

// libavcodec's configuration for AAC-LC at 48 kHz in stereo: the two bytes
// 0x11 0x90, which it follows with an explicit "no SBR" extension.
bool isLcStereo48Config(const Bytes& cookie) { return cookie.size() >= 2 && cookie[0] == 0x11 && cookie[1] == 0x90; }

struct Stream {
  std::vector<AudioPacket> packets;
  std::vector<Bytes> units;
};

void collect(Stream& stream, std::optional<AudioPacket> packet) {
  if (!packet) return;
  stream.units.insert(stream.units.end(), packet->units.begin(), packet->units.end());
  stream.packets.push_back(std::move(*packet));
}

void expectToneAt1kHz(const Stream& stream) {
  ASSERT_FALSE(stream.packets.empty());
  const auto decoded = decode(stream.packets.front().cookie, stream.units);
  ASSERT_EQ(decoded.frameSizes.size(), stream.units.size());
  for (const int size : decoded.frameSizes) EXPECT_EQ(size, 1024);
  for (const auto& channel : decoded.channel) {
    ASSERT_EQ(channel.size(), stream.units.size() * 1024);
    EXPECT_NEAR(frequencyOf(channel), 1000.0, 5.0);
    EXPECT_NEAR(rmsOf(channel), 0.5 / std::sqrt(2.0), 0.05);
  }
}

class AacToneTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AacToneTest, AnyBufferSizeDecodesBackToTheTone) {
  platform::linux::AacConverterFactory converters;
  auto encoder = AudioEncoder::make(converters, 128);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->bitRate(), 128000);
  Tone tone;
  Stream stream;
  uint32_t total = 0;
  for (; total < 2 * 48000; total += GetParam()) collect(stream, encoder->encode(tone.next(kStereo48, GetParam())));

  // The codec's AudioSpecificConfig, only in the first packet.
  EXPECT_TRUE(isLcStereo48Config(stream.packets.front().cookie));
  for (size_t i = 0; i < stream.packets.size(); ++i) {
    EXPECT_EQ(stream.packets[i].seq, i + 1);
    if (i > 0) {
      EXPECT_TRUE(stream.packets[i].cookie.empty());
    }
  }
  // Every whole unit of input comes out, less the codec's own delay.
  EXPECT_GE(stream.units.size() * 1024 + 2048, total);
  EXPECT_LE(stream.units.size() * 1024, total);
  expectToneAt1kHz(stream);
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, AacToneTest, ::testing::Values(480u, 1024u, 4096u),
                         [](const auto& info) { return "Frames" + std::to_string(info.param); });

TEST(AacEncoder, FormatChangesLoseNoPendingSound) {
  platform::linux::AacConverterFactory converters;
  auto encoder = AudioEncoder::make(converters, 96);
  ASSERT_TRUE(encoder);
  const std::vector<AudioFormat> formats = {
      kStereo48,
      {44100, 2, SampleFormat::int16, true},
      {48000, 2, SampleFormat::float32, false},
      {48000, 1, SampleFormat::int32, false},
  };
  Tone tone;
  Stream stream;
  double seconds48 = 0;
  // 700 frames at a time, a new format every time: each change leaves sound
  // short of a unit in the converter, which must not be dropped.
  for (int i = 0; i < 120; ++i) {
    const auto& format = formats[size_t(i) % formats.size()];
    collect(stream, encoder->encode(tone.next(format, 700)));
    seconds48 += 700 / format.sampleRate;
  }
  const double input48 = seconds48 * 48000;
  EXPECT_GE(double(stream.units.size() * 1024), input48 - 3 * 1024);
  // Every packet follows a format change here, so every one carries the cookie.
  for (const auto& packet : stream.packets) EXPECT_TRUE(isLcStereo48Config(packet.cookie));
  for (size_t i = 0; i < stream.packets.size(); ++i) EXPECT_EQ(stream.packets[i].seq, i + 1);

  // Mono is spread over both channels at a lower level; the pitch holds throughout.
  const auto decoded = decode(stream.packets.front().cookie, stream.units);
  for (const auto& channel : decoded.channel) EXPECT_NEAR(frequencyOf(channel), 1000.0, 10.0);
}

}  // namespace audio_encoder_test
}  // namespace qel
