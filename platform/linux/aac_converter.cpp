#include "platform/linux/aac_converter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <optional>

#include "platform/linux/libav_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace platform::linux {

namespace {

constexpr int kOutputRate = 48000;
constexpr int kOutputChannels = 2;
constexpr int kFramesPerUnit = 1024;
// Input is resampled in slices of this many frames, so that one huge buffer
// needs no huge scratch space.
constexpr uint32_t kSliceFrames = 16384;
// Rates the resampler is asked to handle.
constexpr double kLowestRate = 1000;
constexpr double kHighestRate = 768000;
// The resampler mixes down at most this many channels.
constexpr uint32_t kMostChannels = 64;

AVSampleFormat sampleFormatOf(const tavrin::AudioFormat& format) {
  switch (format.sample) {
    case tavrin::SampleFormat::float32:
      return format.interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    case tavrin::SampleFormat::int16:
      return format.interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
    case tavrin::SampleFormat::int32:
      return format.interleaved ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S32P;
  }
  return AV_SAMPLE_FMT_NONE;
}

}  // namespace

struct AacConverter::Codec {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVAudioFifo* fifo = nullptr;
  SwrContext* resampler = nullptr;
  std::optional<tavrin::AudioFormat> input;
  std::deque<tavrin::Bytes> ready;
  std::vector<float> scratch[kOutputChannels];
  int64_t nextPts = 0;

  ~Codec() {
    // Drain the codec's look-ahead so that closing it is quiet.
    if (context && packet && avcodec_is_open(context) && avcodec_send_frame(context, nullptr) == 0) {
      while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
    }
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }

  // Resamples `frames` frames from `in` (nullptr drains what the resampler
  // still holds) into the FIFO.
  bool resample(const uint8_t** in, int frames) {
    const int room = swr_get_out_samples(resampler, frames);
    if (room < 0) return false;
    if (room == 0) return true;
    uint8_t* out[kOutputChannels];
    for (int c = 0; c < kOutputChannels; ++c) {
      if (scratch[c].size() < size_t(room)) scratch[c].resize(room);
      out[c] = reinterpret_cast<uint8_t*>(scratch[c].data());
    }
    const int made = swr_convert(resampler, out, room, in, frames);
    if (made < 0) return false;
    return made == 0 || av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), made) == made;
  }

  // Encodes whole access units from the FIFO while fewer than `maxUnits`
  // are ready. A codec error ends the run; what was made is kept.
  void encode(size_t maxUnits) {
    while (ready.size() < maxUnits && av_audio_fifo_size(fifo) >= kFramesPerUnit) {
      if (av_frame_make_writable(frame) < 0) return;
      if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), kFramesPerUnit) != kFramesPerUnit) return;
      frame->pts = nextPts;
      nextPts += kFramesPerUnit;
      if (avcodec_send_frame(context, frame) < 0) return;
      while (avcodec_receive_packet(context, packet) == 0) {
        if (packet->size > 0) ready.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
      }
    }
  }
};

AacTuning AacTuning::standard() {
  // Temporal noise shaping: the codec searches for it in every unit and at
  // 128 kbit/s hardly ever uses it; without it a tone, a chord, noise and
  // music come out the same bit for bit, speech a little closer to what went
  // in, for a few per cent less processor time. The other tools pay for
  // themselves: without noise substitution noise costs twice the time,
  // without M/S a tone loses 9 dB, and the fast coder halves the time on
  // busy sound but re-encodes every unit of a tone up to five times to reach
  // the bit rate.
  return {{{"aac_tns", "0"}}, 0};
}

std::unique_ptr<AacConverter> AacConverter::make(int bitRate, const AacTuning& tuning) {
  if (bitRate <= 0) return nullptr;
  routeLibavLogs();
  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  if (!aac) return nullptr;
  auto codec = std::make_unique<Codec>();
  AVCodecContext* c = codec->context = avcodec_alloc_context3(aac);
  if (!c) return nullptr;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = kOutputRate;
  av_channel_layout_default(&c->ch_layout, kOutputChannels);
  c->bit_rate = bitRate;
  c->profile = FF_PROFILE_AAC_LOW;
  c->time_base = AVRational{1, kOutputRate};
  c->thread_count = 1;
  // The decoder configuration goes out of band (as the cookie), not in ADTS
  // headers before every unit.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  c->cutoff = tuning.cutoff;
  for (const auto& [name, value] : tuning.options) {
    if (av_opt_set(c->priv_data, name.c_str(), value.c_str(), 0) < 0) return nullptr;
  }
  if (avcodec_open2(c, aac, nullptr) < 0 || c->frame_size != kFramesPerUnit) return nullptr;

  codec->frame = av_frame_alloc();
  codec->packet = av_packet_alloc();
  codec->fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, kOutputChannels, 4 * kFramesPerUnit);
  if (!codec->frame || !codec->packet || !codec->fifo) return nullptr;
  codec->frame->format = AV_SAMPLE_FMT_FLTP;
  codec->frame->sample_rate = kOutputRate;
  codec->frame->nb_samples = kFramesPerUnit;
  if (av_channel_layout_copy(&codec->frame->ch_layout, &c->ch_layout) < 0) return nullptr;
  if (av_frame_get_buffer(codec->frame, 0) < 0) return nullptr;
  return std::unique_ptr<AacConverter>(new AacConverter(std::move(codec)));
}

AacConverter::AacConverter(std::unique_ptr<Codec> codec) : codec_(std::move(codec)) {}
AacConverter::~AacConverter() = default;

int AacConverter::bitRate() const { return int(codec_->context->bit_rate); }

bool AacConverter::setInputFormat(const tavrin::AudioFormat& format) {
  if (!format.isValid() || format.channels > kMostChannels) return false;
  if (format.sampleRate < kLowestRate || format.sampleRate > kHighestRate) return false;
  const AVSampleFormat sampleFormat = sampleFormatOf(format);
  if (sampleFormat == AV_SAMPLE_FMT_NONE) return false;

  AVChannelLayout inLayout, outLayout;
  av_channel_layout_default(&inLayout, int(format.channels));
  av_channel_layout_default(&outLayout, kOutputChannels);
  SwrContext* resampler = nullptr;
  const int made = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLTP, kOutputRate, &inLayout, sampleFormat,
                                       int(std::lround(format.sampleRate)), 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (made < 0 || !resampler) return false;
  if (swr_init(resampler) < 0) {
    swr_free(&resampler);
    return false;
  }
  // What the old resampler still holds (its filter delay) belongs before the
  // new format's sound; the FIFO and the codec carry on unchanged.
  if (codec_->resampler) codec_->resample(nullptr, 0);
  swr_free(&codec_->resampler);
  codec_->resampler = resampler;
  codec_->input = format;
  return true;
}

std::vector<tavrin::Bytes> AacConverter::convert(const tavrin::AudioBuffer& buffer, size_t maxUnits) {
  Codec& codec = *codec_;
  if (codec.resampler && codec.input == buffer.format) {
    const uint32_t frames = buffer.usableFrames();
    const size_t step = buffer.format.bytesPerFrame();
    std::vector<const uint8_t*> in(buffer.buffers.size());
    for (uint32_t done = 0; done < frames;) {
      const uint32_t slice = std::min(kSliceFrames, frames - done);
      for (size_t b = 0; b < in.size(); ++b) in[b] = buffer.buffers[b].data() + size_t(done) * step;
      if (!codec.resample(in.data(), int(slice))) break;
      done += slice;
      // Encode as we go so the FIFO stays small for long buffers.
      codec.encode(maxUnits);
    }
  }
  codec.encode(maxUnits);
  std::vector<tavrin::Bytes> units;
  while (!codec.ready.empty() && units.size() < maxUnits) {
    units.push_back(std::move(codec.ready.front()));
    codec.ready.pop_front();
  }
  return units;
}

tavrin::Bytes AacConverter::magicCookie() const {
  const AVCodecContext* c = codec_->context;
  if (!c->extradata || c->extradata_size <= 0) return {};
  return tavrin::Bytes(c->extradata, c->extradata + c->extradata_size);
}

}  // namespace platform::linux
