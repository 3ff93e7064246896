#pragma once

// libavcodec's own H.264 decoder, for tests that check what the host encodes.
// Header-only: only test programs that link FFmpeg include it.

#include <gtest/gtest.h>

#include "core/h264_units.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tavrin::test {

class H264Decoder {
 public:
  H264Decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_ = avcodec_alloc_context3(codec);
    context_->thread_count = 1;  // no frame threads: each access unit comes out at once
    EXPECT_EQ(avcodec_open2(context_, codec, nullptr), 0);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  ~H264Decoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
  }
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // Decodes one access unit given as parameter sets and a 4-byte
  // length-prefixed payload; the decoded picture, or nothing.
  const AVFrame* decode(const std::vector<Bytes>& parameterSets, const Bytes& payload) {
    const auto annexB = H264Units::toAnnexB(parameterSets, payload);
    if (!annexB) return nullptr;
    packet_->data = const_cast<uint8_t*>(annexB->data());
    packet_->size = static_cast<int>(annexB->size());
    if (avcodec_send_packet(context_, packet_) < 0) return nullptr;
    av_frame_unref(frame_);
    if (avcodec_receive_frame(context_, frame_) < 0) return nullptr;
    return frame_;
  }

 private:
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
};

}  // namespace tavrin::test
