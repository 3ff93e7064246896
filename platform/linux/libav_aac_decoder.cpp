#include "platform/linux/libav_aac_decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/linux/libav_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace platform::linux {
namespace {

constexpr int kDecodedRate = 48000;
constexpr int kDecodedChannels = 2;
// AAC-LC, 48 kHz, stereo: what the stream is when no configuration came.
const tavrin::Bytes kPlainConfig{0x11, 0x90};

struct ResamplerFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;

class LibavAacDecoder final : public platform::AacDecoder {
 public:
  LibavAacDecoder(CodecContextPtr context, FramePtr frame, PacketPtr packet)
      : context_(std::move(context)), frame_(std::move(frame)), packet_(std::move(packet)) {}
  ~LibavAacDecoder() override { av_channel_layout_uninit(&resamplerLayout_); }

  bool decode(const std::vector<tavrin::Bytes>& units, tavrin::AudioBuffer& into) override {
    if (into.format != outputFormat || into.buffers.size() != kDecodedChannels) return false;
    const size_t capacity = std::min(into.buffers[0].size(), into.buffers[1].size()) / sizeof(float);
    if (into.frames > capacity) return false;
    for (const auto& unit : units) {
      if (unit.empty() || unit.size() > size_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return false;
      // The codec may read a little past the unit: it gets zeroed padding.
      padded_.assign(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      std::memcpy(padded_.data(), unit.data(), unit.size());
      packet_->data = padded_.data();
      packet_->size = int(unit.size());
      const int sent = avcodec_send_packet(context_.get(), packet_.get());
      packet_->data = nullptr;
      packet_->size = 0;
      if (sent < 0) return false;
      while (true) {
        const int received = avcodec_receive_frame(context_.get(), frame_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) return false;
        const bool taken = take(into, capacity);
        av_frame_unref(frame_.get());
        if (!taken) return false;
      }
    }
    return true;
  }

 private:
  // Appends the decoded frame to `into`, up to its capacity.
  bool take(tavrin::AudioBuffer& into, size_t capacity) {
    const AVFrame& f = *frame_;
    if (f.nb_samples <= 0) return true;
    uint8_t* out[kDecodedChannels];
    for (int c = 0; c < kDecodedChannels; ++c) out[c] = into.buffers[c].data() + size_t(into.frames) * sizeof(float);
    const size_t room = capacity - into.frames;
    if (f.format == AV_SAMPLE_FMT_FLTP && f.sample_rate == kDecodedRate &&
        f.ch_layout.nb_channels == kDecodedChannels) {
      // The usual case: already what the device plays.
      resampler_.reset();
      const size_t frames = std::min(size_t(f.nb_samples), room);
      for (int c = 0; c < kDecodedChannels; ++c) std::memcpy(out[c], f.extended_data[c], frames * sizeof(float));
      into.frames += uint32_t(frames);
      return true;
    }
    if (!prepareResampler()) return false;
    // Sound beyond the room is converted into a scratch place and dropped,
    // so the resampler never holds on to more than its filter needs.
    const int wanted = swr_get_out_samples(resampler_.get(), f.nb_samples);
    if (wanted < 0) return false;
    uint8_t* target[kDecodedChannels];
    int limit = int(std::min<size_t>(room, size_t(wanted)));
    if (size_t(wanted) > room) {
      for (auto& s : scratch_) s.resize(size_t(wanted));
      for (int c = 0; c < kDecodedChannels; ++c) target[c] = reinterpret_cast<uint8_t*>(scratch_[c].data());
      limit = wanted;
    } else {
      for (int c = 0; c < kDecodedChannels; ++c) target[c] = out[c];
    }
    const int made =
        swr_convert(resampler_.get(), target, limit, const_cast<const uint8_t**>(f.extended_data), f.nb_samples);
    if (made < 0) return false;
    const size_t kept = std::min(size_t(made), room);
    if (target[0] != out[0])
      for (int c = 0; c < kDecodedChannels; ++c) std::memcpy(out[c], target[c], kept * sizeof(float));
    into.frames += uint32_t(kept);
    return true;
  }

  // A resampler from the decoder's present output; made again when that changes.
  bool prepareResampler() {
    AVFrame& f = *frame_;
    if (resampler_ && f.format == resamplerFormat_ && f.sample_rate == resamplerRate_ &&
        av_channel_layout_compare(&f.ch_layout, &resamplerLayout_) == 0)
      return true;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, kDecodedChannels);
    SwrContext* made = nullptr;
    const int status = swr_alloc_set_opts2(&made, &outLayout, AV_SAMPLE_FMT_FLTP, kDecodedRate, &f.ch_layout,
                                           AVSampleFormat(f.format), f.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    ResamplerPtr resampler(made);
    if (status < 0 || !resampler) return false;
    // One channel is heard at its own level on both sides, not 3 dB lower
    // as the resampler's own mix-down of a centre channel would make it.
    static const double kMonoOnBoth[kDecodedChannels] = {1.0, 1.0};
    if (f.ch_layout.nb_channels == 1 && swr_set_matrix(resampler.get(), kMonoOnBoth, 1) < 0) return false;
    if (swr_init(resampler.get()) < 0) return false;
    av_channel_layout_uninit(&resamplerLayout_);
    if (av_channel_layout_copy(&resamplerLayout_, &f.ch_layout) < 0) return false;
    resampler_ = std::move(resampler);
    resamplerFormat_ = f.format;
    resamplerRate_ = f.sample_rate;
    return true;
  }

  CodecContextPtr context_;
  FramePtr frame_;
  PacketPtr packet_;
  std::vector<uint8_t> padded_;
  ResamplerPtr resampler_;
  int resamplerFormat_ = -1;
  int resamplerRate_ = 0;
  AVChannelLayout resamplerLayout_{};
  std::vector<float> scratch_[kDecodedChannels];
};

}  // namespace

std::unique_ptr<platform::AacDecoder> LibavAacDecoderFactory::make(const tavrin::Bytes& cookie) {
  const tavrin::Bytes& config = cookie.empty() ? kPlainConfig : cookie;
  if (config.size() > size_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return nullptr;
  const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!aac) return nullptr;
  CodecContextPtr context(avcodec_alloc_context3(aac));
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!context || !frame || !packet) return nullptr;
  // The codec reads the configuration as extradata, padded as it expects.
  context->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!context->extradata) return nullptr;
  std::memcpy(context->extradata, config.data(), config.size());
  context->extradata_size = int(config.size());
  context->thread_count = 1;
  if (avcodec_open2(context.get(), aac, nullptr) < 0) return nullptr;
  return std::make_unique<LibavAacDecoder>(std::move(context), std::move(frame), std::move(packet));
}

}  // namespace platform::linux
