#include "platform/linux/libav_aac_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "core/sound_activity.h"
#include "platform/linux/libav_handles.h"
#include "tests/support/aac_tone.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace platform::linux {
namespace libav_aac_decoder_test {

using tavrin::AudioBuffer;
using tavrin::Bytes;

// A 1 kHz tone at half scale, encoded by libavcodec at any rate and channel
// count: the AudioSpecificConfig and the access units.
struct Stream {
  Bytes cookie;
  std::vector<Bytes> units;
};

Stream encodeTone(int rate, int channels, int unitCount) {
  Stream out;
  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  CodecContextPtr c(avcodec_alloc_context3(aac));
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = 64000 * channels;
  c->time_base = AVRational{1, rate};
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c.get(), aac, nullptr) < 0) return out;
  out.cookie.assign(c->extradata, c->extradata + c->extradata_size);
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = rate;
  frame->nb_samples = c->frame_size;
  av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
  if (av_frame_get_buffer(frame.get(), 0) < 0) return out;
  int64_t t = 0;
  while (int(out.units.size()) < unitCount) {
    for (int i = 0; i < frame->nb_samples; ++i, ++t)
      for (int ch = 0; ch < channels; ++ch)
        reinterpret_cast<float*>(frame->data[ch])[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000 * t / rate));
    frame->pts = t;
    if (avcodec_send_frame(c.get(), frame.get()) < 0) return out;
    while (avcodec_receive_packet(c.get(), packet.get()) == 0) {
      out.units.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet.get());
    }
  }
  return out;
}

AudioBuffer room(uint32_t frames) {
  AudioBuffer buffer = AudioBuffer::silence(AacDecoder::outputFormat, frames);
  buffer.frames = 0;
  return buffer;
}

TEST(LibavAacDecoder, SoundAtAnotherRateIsResampledAndNeverWrittenPastTheRoom) {
  // At 24 kHz each unit is 1024 frames of 24 kHz: 2048 frames once at 48 kHz.
  const Stream stream = encodeTone(24000, 2, 40);
  ASSERT_EQ(stream.units.size(), 40u);
  auto decoder = LibavAacDecoderFactory().make(stream.cookie);
  ASSERT_TRUE(decoder);
  for (size_t i = 0; i + 3 <= stream.units.size(); i += 3) {
    // The planes are exactly as long as the room (the sanitizer build sees
    // any write past them); the rest of the sound is dropped.
    AudioBuffer buffer = room(3072);
    const std::vector<Bytes> units(stream.units.begin() + long(i), stream.units.begin() + long(i + 3));
    ASSERT_TRUE(decoder->decode(units, buffer));
    EXPECT_LE(buffer.frames, 3072u);
    if (i >= 6) {
      EXPECT_EQ(buffer.frames, 3072u) << "packet at unit " << i;
      EXPECT_NEAR(tavrin::SoundActivity::peak(buffer), 0.5f, 0.06f);
      // Still 1 kHz: 64 cycles in 64 ms.
      EXPECT_NEAR(tavrin::test::risingCrossings(buffer), 64, 2);
    }
  }
}

TEST(LibavAacDecoder, OneChannelIsPlayedOnBoth) {
  const Stream stream = encodeTone(48000, 1, 12);
  auto decoder = LibavAacDecoderFactory().make(stream.cookie);
  ASSERT_TRUE(decoder);
  AudioBuffer buffer = room(1024 * 12);
  ASSERT_TRUE(decoder->decode(stream.units, buffer));
  ASSERT_GT(buffer.frames, 8192u);
  EXPECT_EQ(buffer.buffers[0], buffer.buffers[1]);
  EXPECT_NEAR(tavrin::SoundActivity::peak(buffer), 0.5f, 0.06f);
}

TEST(LibavAacDecoder, RefusesWhatItCannotDecode) {
  LibavAacDecoderFactory factory;
  EXPECT_FALSE(factory.make({0xf8, 0x00, 0x00}));
  auto decoder = factory.make({});
  ASSERT_TRUE(decoder);
  AudioBuffer buffer = room(1024);
  EXPECT_FALSE(decoder->decode({Bytes(300, 0xff)}, buffer));
  EXPECT_FALSE(decoder->decode({Bytes{}}, buffer));
  // A buffer that is not the output format is not written to.
  AudioBuffer interleaved = AudioBuffer::silence({48000, 2, tavrin::SampleFormat::float32, true}, 1024);
  interleaved.frames = 0;
  EXPECT_FALSE(decoder->decode(encodeTone(48000, 2, 2).units, interleaved));
}

}  // namespace libav_aac_decoder_test
}  // namespace platform::linux
