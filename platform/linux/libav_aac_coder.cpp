#include <algorithm>

#include "platform/linux/aac_unit_coder.h"
#include "platform/linux/libav_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace platform::linux {

namespace {

class LibavCoder final : public AacUnitCoder {
 public:
  static std::unique_ptr<LibavCoder> make(int bitRate, const std::vector<std::pair<std::string, std::string>>& options,
                                          int cutoff) {
    routeLibavLogs();
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac) return nullptr;
    auto coder = std::unique_ptr<LibavCoder>(new LibavCoder);
    AVCodecContext* c = coder->context_ = avcodec_alloc_context3(aac);
    if (!c) return nullptr;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = kRate;
    av_channel_layout_default(&c->ch_layout, kChannels);
    c->bit_rate = bitRate;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, kRate};
    c->thread_count = 1;
    // The decoder configuration goes out of band (as the cookie), not in
    // ADTS headers before every unit.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    c->cutoff = cutoff;
    for (const auto& [name, value] : options) {
      if (av_opt_set(c->priv_data, name.c_str(), value.c_str(), 0) < 0) return nullptr;
    }
    if (avcodec_open2(c, aac, nullptr) < 0 || c->frame_size != kFramesPerUnit) return nullptr;
    coder->frame_ = av_frame_alloc();
    coder->packet_ = av_packet_alloc();
    if (!coder->frame_ || !coder->packet_) return nullptr;
    coder->frame_->format = AV_SAMPLE_FMT_FLTP;
    coder->frame_->sample_rate = kRate;
    coder->frame_->nb_samples = kFramesPerUnit;
    if (av_channel_layout_copy(&coder->frame_->ch_layout, &c->ch_layout) < 0) return nullptr;
    if (av_frame_get_buffer(coder->frame_, 0) < 0) return nullptr;
    return coder;
  }

  ~LibavCoder() override {
    // Drain the codec's look-ahead so that closing it is quiet.
    if (context_ && packet_ && avcodec_is_open(context_) && avcodec_send_frame(context_, nullptr) == 0) {
      while (avcodec_receive_packet(context_, packet_) == 0) av_packet_unref(packet_);
    }
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
  }

  Layout layout() const override { return Layout::floatPlanes; }
  int bitRate() const override { return int(context_->bit_rate); }

  std::string encode(uint8_t* const* planes, std::deque<tavrin::Bytes>& ready) override {
    if (const int status = av_frame_make_writable(frame_); status < 0)
      return "libavcodec's frame could not take the unit: " + libavErrorText(status);
    for (int c = 0; c < kChannels; ++c) std::copy_n(planes[c], kFramesPerUnit * sizeof(float), frame_->data[c]);
    frame_->pts = nextPts_;
    nextPts_ += kFramesPerUnit;
    if (const int status = avcodec_send_frame(context_, frame_); status < 0)
      return "libavcodec refused the unit: " + libavErrorText(status);
    int status = 0;
    while ((status = avcodec_receive_packet(context_, packet_)) == 0) {
      if (packet_->size > 0) ready.emplace_back(packet_->data, packet_->data + packet_->size);
      av_packet_unref(packet_);
    }
    if (status != AVERROR(EAGAIN)) return "libavcodec gave no unit: " + libavErrorText(status);
    return {};
  }

  tavrin::Bytes config() const override {
    if (!context_->extradata || context_->extradata_size <= 0) return {};
    return tavrin::Bytes(context_->extradata, context_->extradata + context_->extradata_size);
  }

 private:
  LibavCoder() = default;

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t nextPts_ = 0;
};

}  // namespace

std::unique_ptr<AacUnitCoder> makeLibavCoder(int bitRate,
                                             const std::vector<std::pair<std::string, std::string>>& options,
                                             int cutoff) {
  if (bitRate <= 0) return nullptr;
  return LibavCoder::make(bitRate, options, cutoff);
}

}  // namespace platform::linux
