#include "platform/linux/aac_converter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <optional>
#include <set>
#include <string>

#include "core/log.h"
#include "platform/linux/aac_unit_coder.h"
#include "platform/linux/libav_log.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace platform::linux {

namespace {

constexpr int kOutputRate = AacUnitCoder::kRate;
constexpr int kOutputChannels = AacUnitCoder::kChannels;
constexpr int kFramesPerUnit = AacUnitCoder::kFramesPerUnit;
// Input is resampled in slices of this many frames, so that one huge buffer
// needs no huge scratch space.
constexpr uint32_t kSliceFrames = 16384;
// Rates the resampler is asked to handle.
constexpr double kLowestRate = 1000;
constexpr double kHighestRate = 768000;
// The resampler mixes down at most this many channels.
constexpr uint32_t kMostChannels = 64;

// The kinds of failure a converter says at most; a few are all there are.
constexpr size_t kMostKindsSaid = 16;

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
  std::unique_ptr<AacUnitCoder> coder;
  AVSampleFormat sampleFormat = AV_SAMPLE_FMT_FLTP;
  int planes = kOutputChannels;
  AVAudioFifo* fifo = nullptr;
  SwrContext* resampler = nullptr;
  std::optional<tavrin::AudioFormat> input;
  std::deque<tavrin::Bytes> ready;
  // The resampler's output and one unit for the coder, per plane.
  std::vector<uint8_t> scratch[kOutputChannels];
  std::vector<uint8_t> unit[kOutputChannels];

  ~Codec() {
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
  }

  size_t bytesPerFrame() const { return size_t(av_get_bytes_per_sample(sampleFormat)) * (kOutputChannels / planes); }

  // Resamples `frames` frames from `in` (nullptr drains what the resampler
  // still holds) into the FIFO. False when the sound was dropped.
  bool resample(const uint8_t** in, int frames) {
    const int room = swr_get_out_samples(resampler, frames);
    if (room < 0) return dropped("the resampler could not size its output: " + libavErrorText(room));
    if (room == 0) return true;
    uint8_t* out[kOutputChannels];
    for (int c = 0; c < planes; ++c) {
      if (scratch[c].size() < size_t(room) * bytesPerFrame()) scratch[c].resize(size_t(room) * bytesPerFrame());
      out[c] = scratch[c].data();
    }
    const int made = swr_convert(resampler, out, room, in, frames);
    if (made < 0) return dropped("the resampler failed: " + libavErrorText(made));
    if (made > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(out), made) != made)
      return dropped("the queue of samples could not grow");
    return true;
  }

  // Encodes whole access units from the FIFO while fewer than `maxUnits`
  // are ready. A unit the codec fails on is dropped and the next one goes
  // on: a codec that fails on every unit leaves no sound piling up.
  void encode(size_t maxUnits) {
    uint8_t* planesOfUnit[kOutputChannels];
    for (int c = 0; c < planes; ++c) planesOfUnit[c] = unit[c].data();
    while (ready.size() < maxUnits && av_audio_fifo_size(fifo) >= kFramesPerUnit) {
      if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(planesOfUnit), kFramesPerUnit) != kFramesPerUnit) {
        dropped("the queue of samples could not be read");
        return;
      }
      if (const auto error = coder->encode(planesOfUnit, ready); !error.empty()) dropped(error);
    }
  }

  // Says what dropped sound, once for each kind of failure: a coder that
  // fails on every unit would otherwise write some fifty lines a second.
  bool dropped(const std::string& what) {
    if (said.size() < kMostKindsSaid && said.insert(what).second)
      tavrin::Log::info("sound: AAC encoding dropped sound: " + what + " (said once)");
    return false;
  }
  std::set<std::string> said;
};

AacTuning AacTuning::standard() {
  // VisualOn's encoder: a quarter to a sixth of libavcodec's processor time
  // on speech, clicks and a tone, two thirds on a chord, four fifths on
  // noise and music-like sound, at the same bit rate (unlike libavcodec's it
  // never spends less than the rate on sparse sound). What it gives up:
  // tonal sound is coded less closely (a chord's error 37 dB under it
  // against 52), and quiet content above 12 kHz is left out; speech comes
  // out closer. bench_audio_quality weighs the two.
  // For libavcodec's, at the rates VisualOn's does not take: temporal noise
  // shaping off. The codec searches for it in every unit and at 128 kbit/s
  // hardly ever uses it; without it a tone, a chord, noise and music come
  // out the same bit for bit, speech a little closer to what went in, for a
  // few per cent less processor time. Its other tools pay for themselves:
  // without noise substitution noise costs twice the time, without M/S a
  // tone loses 9 dB, and the fast coder halves the time on busy sound but
  // re-encodes every unit of a tone up to five times to reach the bit rate.
  return {{{"aac_tns", "0"}}, 0, Coder::visualOn};
}

std::unique_ptr<AacConverter> AacConverter::make(int bitRate, const AacTuning& tuning) {
  if (bitRate <= 0) return nullptr;
  // The resampler's messages too, whichever encoder follows it.
  routeLibavLogs();
  auto codec = std::make_unique<Codec>();
  if (tuning.coder == AacTuning::Coder::visualOn) codec->coder = makeVisualOnCoder(bitRate);
  if (!codec->coder) codec->coder = makeLibavCoder(bitRate, tuning.options, tuning.cutoff);
  if (!codec->coder) return nullptr;
  const bool planar = codec->coder->layout() == AacUnitCoder::Layout::floatPlanes;
  codec->sampleFormat = planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
  codec->planes = planar ? kOutputChannels : 1;
  for (int c = 0; c < codec->planes; ++c) codec->unit[c].resize(kFramesPerUnit * codec->bytesPerFrame());
  codec->fifo = av_audio_fifo_alloc(codec->sampleFormat, kOutputChannels, 4 * kFramesPerUnit);
  if (!codec->fifo) return nullptr;
  return std::unique_ptr<AacConverter>(new AacConverter(std::move(codec)));
}

AacConverter::AacConverter(std::unique_ptr<Codec> codec) : codec_(std::move(codec)) {}
AacConverter::~AacConverter() = default;

int AacConverter::bitRate() const { return codec_->coder->bitRate(); }

bool AacConverter::setInputFormat(const tavrin::AudioFormat& format) {
  if (!format.isValid() || format.channels > kMostChannels) return false;
  if (format.sampleRate < kLowestRate || format.sampleRate > kHighestRate) return false;
  const AVSampleFormat sampleFormat = sampleFormatOf(format);
  if (sampleFormat == AV_SAMPLE_FMT_NONE) return false;

  AVChannelLayout inLayout, outLayout;
  av_channel_layout_default(&inLayout, int(format.channels));
  av_channel_layout_default(&outLayout, kOutputChannels);
  SwrContext* resampler = nullptr;
  const int made = swr_alloc_set_opts2(&resampler, &outLayout, codec_->sampleFormat, kOutputRate, &inLayout,
                                       sampleFormat, int(std::lround(format.sampleRate)), 0, nullptr);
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

tavrin::Bytes AacConverter::magicCookie() const { return codec_->coder->config(); }

}  // namespace platform::linux
