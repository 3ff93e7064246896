#include "client/audio_decoder.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/sound_activity.h"
#include "platform/linux/libav_aac_decoder.h"
#include "tests/support/aac_tone.h"

namespace tavrin::client {
namespace audio_decoder_test {

// Packets of three units as the host sends them: the cookie on the first only.
std::vector<AudioPacket> packetsOf(const test::EncodedTone& tone) {
  std::vector<AudioPacket> packets;
  for (size_t i = 0; i + 3 <= tone.units.size(); i += 3) {
    AudioPacket packet{uint32_t(packets.size()), packets.empty() ? tone.cookie : Bytes{}, {}};
    packet.units.assign(tone.units.begin() + long(i), tone.units.begin() + long(i + 3));
    packets.push_back(std::move(packet));
  }
  return packets;
}

struct Decoder : ::testing::Test {
  test::EncodedTone tone = test::encodeTone(1000, 0.5f, 1.0);
  std::vector<AudioPacket> packets = packetsOf(tone);
  AudioDecoder decoder{std::make_shared<platform::linux::LibavAacDecoderFactory>()};

  void SetUp() override { ASSERT_GE(packets.size(), 10u); }

  // The packet decodes to the tone: float planes at 48 kHz, 1 kHz, its level.
  void expectTone(const AudioPacket& packet) {
    const auto buffer = decoder.decode(packet);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->format, (AudioFormat{48000, 2, SampleFormat::float32, false}));
    EXPECT_GT(buffer->frames, 0u);
    EXPECT_LE(buffer->frames, 3072u);
    EXPECT_EQ(buffer->usableFrames(), buffer->frames);
    EXPECT_NEAR(SoundActivity::peak(*buffer), 0.5f, 0.05f);
    // 3072 frames are 64 ms: 64 cycles of 1 kHz, give or take the edges.
    EXPECT_NEAR(test::risingCrossings(*buffer), int(buffer->frames) / 48, 2);
  }
};

TEST_F(Decoder, PacketsOfOurEncoderDecodeToTheTone) {
  // The first packets carry the codec's start-up; the tone is whole from then on.
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    if (i < 2) {
      EXPECT_TRUE(decoder.decode(packets[i]));
    } else {
      expectTone(packets[i]);
    }
  }
}

TEST_F(Decoder, ARefusedCookieKeepsTheCodecThereWas) {
  LogCapture log;
  for (size_t i = 0; i < 3; ++i) decoder.decode(packets[i]);
  AudioPacket bad = packets[3];
  bad.cookie = {0xf8, 0x00, 0x00};  // an object type the codec does not know
  EXPECT_FALSE(decoder.decode(bad));
  EXPECT_TRUE(decoder.hasCodec());
  EXPECT_EQ(log.count("sound: the decoder refused a configuration of 3 bytes"), 1u);
  for (size_t i = 4; i < 8; ++i) expectTone(packets[i]);

  // With no codec yet, a refused cookie leaves none, and a good one makes it.
  decoder.reset();
  EXPECT_FALSE(decoder.decode(bad));
  EXPECT_FALSE(decoder.hasCodec());
  AudioPacket good = packets[8];
  good.cookie = tone.cookie;
  EXPECT_TRUE(decoder.decode(good));
}

TEST_F(Decoder, PacketsWithoutUnitsOrWithGarbageGiveNothingAndTheNextDecodes) {
  for (size_t i = 0; i < 3; ++i) decoder.decode(packets[i]);
  EXPECT_FALSE(decoder.decode(AudioPacket{9, {}, {}}));
  EXPECT_FALSE(decoder.decode(AudioPacket{9, {}, {Bytes(400, 0xff), Bytes{0x01}}}));
  // Without a cookie and without a codec the stream counts as plain AAC-LC, 48 kHz, stereo.
  decoder.reset();
  decoder.decode(packets[3]);
  for (size_t i = 4; i < 8; ++i) expectTone(packets[i]);

  AudioDecoder none(nullptr);
  EXPECT_FALSE(none.decode(packets[0]));
}

}  // namespace audio_decoder_test
}  // namespace tavrin::client
