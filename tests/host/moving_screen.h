#pragma once

#include <cmath>
#include <memory>
#include <mutex>

#include "core/asio_queue.h"
#include "core/audio_buffer.h"
#include "core/stream_config.h"
#include "hostkit/audio_encoder.h"
#include "hostkit/screen_streaming.h"
#include "hostkit/video_pipeline.h"
#include "platform/picture.h"
#include "tests/support/moving_picture.h"

namespace qel::app::test {

// A capture stand-in made of the real video pipeline and AAC encoder: it
// paints a moving picture 30 times a second and a 440 Hz tone, and can stop
// by itself as a capture whose stream ends does.
class MovingScreen final : public ScreenStreaming, public std::enable_shared_from_this<MovingScreen> {
 public:
  MovingScreen(std::shared_ptr<tavrin::ThreadPool> pool, tavrin::ClockPtr clock,
               std::shared_ptr<platform::VideoEncoderFactory> encoders,
               std::shared_ptr<platform::AudioConverterFactory> converters, int width, int height)
      : queue_(tavrin::AsioQueue::make(pool, "tavrin.capture")),
        pipeline_(std::make_shared<VideoPipeline>(tavrin::AsioQueue::make(pool, VideoPipeline::queueLabel),
                                                  std::move(clock), std::move(encoders))),
        converters_(std::move(converters)),
        width_(width),
        height_(height) {}

  void start(const tavrin::StreamConfig& config, OnFrame onFrame, OnError onError) override {
    queue_->post([self = shared_from_this(), config, onFrame, onError] {
      self->halt();
      self->onError_ = onError;
      self->pipeline_->setOnFrame(onFrame);
      const auto [w, h] = VideoPipeline::outputSize(self->width_, self->height_, config.maxEdge);
      self->pool_ = platform::PicturePool::make(w, h);
      self->pipeline_->configure(w, h, config);
      std::weak_ptr<MovingScreen> weak = self;
      self->pictureTimer_ = self->queue_->every(1.0 / 30, [weak] {
        if (auto screen = weak.lock()) screen->paint();
      });
      std::lock_guard lock(self->mutex_);
      ++self->starts_;
    });
  }
  void stop() override {
    queue_->post([self = shared_from_this()] {
      self->halt();
      self->onError_ = nullptr;
    });
  }
  void acknowledge() override { pipeline_->acknowledge(); }
  void requestKeyFrame() override { pipeline_->requestKeyFrame(); }
  void update(const tavrin::StreamConfig&) override {}
  void setAudio(int64_t kbps, OnPacket onPacket) override {
    queue_->post([self = shared_from_this(), kbps, onPacket] {
      self->soundTimer_.cancel();
      self->encoder_.reset();
      if (kbps <= 0 || !onPacket) return;
      self->encoder_ = AudioEncoder::make(*self->converters_, static_cast<int>(kbps));
      if (!self->encoder_) return;
      self->onPacket_ = onPacket;
      std::weak_ptr<MovingScreen> weak = self;
      self->soundTimer_ = self->queue_->every(0.02, [weak] {
        if (auto screen = weak.lock()) screen->sound();
      });
    });
  }

  // The stream ends by itself and reports `word`, as a capture does.
  void endByItself(const std::string& word) {
    queue_->post([self = shared_from_this(), word] {
      self->halt();
      if (auto report = std::exchange(self->onError_, nullptr)) report(word);
    });
  }
  int starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  void halt() {
    pictureTimer_.cancel();
    pipeline_->shutdown();
  }
  void paint() {
    auto picture = pool_->take();
    tavrin::test::paintMovingPicture(*picture, frame_++);
    pipeline_->submit(picture);
  }
  void sound() {
    constexpr uint32_t frames = 960;  // 20 ms
    auto buffer = tavrin::AudioBuffer::silence({}, frames);
    auto* samples = reinterpret_cast<float*>(buffer.buffers[0].data());
    for (uint32_t i = 0; i < frames; ++i, ++sample_)
      samples[2 * i] = samples[2 * i + 1] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440 * sample_ / 48000.0));
    if (auto packet = encoder_->encode(buffer)) onPacket_(*packet);
  }

  std::shared_ptr<tavrin::AsioQueue> queue_;
  std::shared_ptr<VideoPipeline> pipeline_;
  std::shared_ptr<platform::AudioConverterFactory> converters_;
  int width_;
  int height_;
  // The capture queue only:
  std::shared_ptr<platform::PicturePool> pool_;
  tavrin::TaskHandle pictureTimer_;
  tavrin::TaskHandle soundTimer_;
  OnError onError_;
  OnPacket onPacket_;
  std::unique_ptr<AudioEncoder> encoder_;
  int frame_ = 0;
  uint64_t sample_ = 0;
  mutable std::mutex mutex_;
  int starts_ = 0;
};

}  // namespace qel::app::test
