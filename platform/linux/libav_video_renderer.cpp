#include "platform/linux/libav_video_renderer.h"

#include <climits>
#include <cstring>

#include "core/h264_units.h"
#include "core/log.h"
#include "platform/linux/libav_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace platform::linux {
namespace {

using tavrin::Bytes;
using tavrin::H264Units;
using tavrin::Log;

struct ScaleFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

bool hasUnitOfType(const std::vector<Bytes>& sets, uint8_t type) {
  for (const auto& set : sets)
    if (H264Units::type(set) == type) return true;
  return false;
}

class LibavVideoRenderer final : public VideoRenderer {
 public:
  LibavVideoRenderer() : frame_(av_frame_alloc()), packet_(av_packet_alloc()) { open(); }

  VideoFormatPtr makeFormat(const std::vector<Bytes>& parameterSets) override {
    if (parameterSets.empty()) return nullptr;
    for (const auto& set : parameterSets)
      if (set.empty()) return nullptr;
    if (!hasUnitOfType(parameterSets, H264Units::sps) || !hasUnitOfType(parameterSets, H264Units::pps)) return nullptr;
    return std::make_shared<const VideoFormat>(VideoFormat{parameterSets});
  }

  void enqueue(const VideoSample& sample) override {
    if (status_ == Status::failed || !context_ || !sample.format) return;
    // The parameter sets travel in band whenever the format changes, and with
    // every key frame the decoder could otherwise not start from.
    const bool newFormat = sample.format != fedFormat_;
    static const std::vector<Bytes> none;
    const auto annexB = H264Units::toAnnexB(newFormat ? sample.format->parameterSets : none, sample.payload);
    if (!annexB || annexB->size() > static_cast<size_t>(INT_MAX)) return fail("malformed payload");
    fedFormat_ = sample.format;
    packet_->data = const_cast<uint8_t*>(annexB->data());
    packet_->size = static_cast<int>(annexB->size());
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return fail("decode error " + std::to_string(sent));
    // One picture in, one picture out: the decoder runs without delay.
    while (true) {
      const int received = avcodec_receive_frame(context_.get(), frame_.get());
      if (received == AVERROR(EAGAIN)) break;
      if (received < 0) return fail("decode error " + std::to_string(received));
      if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) {
        av_frame_unref(frame_.get());
        return fail("corrupt picture");
      }
      shown_.reset(av_frame_clone(frame_.get()));
      shownCopy_.reset();
      av_frame_unref(frame_.get());
      status_ = Status::rendering;
    }
  }

  void flush() override {
    if (context_) avcodec_flush_buffers(context_.get());
    fedFormat_.reset();
    status_ = Status::unknown;
  }

  Status status() const override { return status_; }
  bool requiresFlushToResumeDecoding() const override { return false; }

  PicturePtr displayedPicture() const override {
    if (!shown_) return nullptr;
    if (!shownCopy_) shownCopy_ = toNV12(*shown_);
    if (!shownCopy_) return nullptr;
    // A copy of its own, so the caller may keep it while decoding goes on.
    auto copy = Picture::make(shownCopy_->width(), shownCopy_->height());
    if (!copy) return nullptr;
    for (int plane = 0; plane < Picture::planeCount; ++plane)
      std::memcpy(copy->data(plane), shownCopy_->data(plane),
                  static_cast<size_t>(copy->stride(plane)) * static_cast<size_t>(copy->planeHeight(plane)));
    return PicturePtr(std::move(copy));
  }

 private:
  void open() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
      Log::info("video: no H.264 decoder");
      return;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return;
    // One thread and no frame threading: a picture leaves the decoder with
    // the sample that carried it.
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
      Log::info("video: the H.264 decoder did not open");
      return;
    }
    context_ = std::move(context);
  }

  void fail(const std::string& why) {
    Log::info("video: " + why);
    status_ = Status::failed;
  }

  std::shared_ptr<Picture> toNV12(const AVFrame& frame) const {
    auto picture = std::shared_ptr<Picture>(Picture::make(frame.width, frame.height));
    if (!picture) return nullptr;
    scale_.reset(sws_getCachedContext(scale_.release(), frame.width, frame.height,
                                      static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
                                      AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr));
    if (!scale_) return nullptr;
    uint8_t* const planes[4] = {picture->data(0), picture->data(1), nullptr, nullptr};
    const int strides[4] = {picture->stride(0), picture->stride(1), 0, 0};
    sws_scale(scale_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    return picture;
  }

  CodecContextPtr context_;
  FramePtr frame_;
  PacketPtr packet_;
  FramePtr shown_;
  mutable std::shared_ptr<Picture> shownCopy_;
  mutable std::unique_ptr<SwsContext, ScaleFree> scale_;
  VideoFormatPtr fedFormat_;
  Status status_ = Status::unknown;
};

}  // namespace

std::shared_ptr<VideoRenderer> LibavVideoRendererFactory::make() { return std::make_shared<LibavVideoRenderer>(); }

}  // namespace platform::linux
