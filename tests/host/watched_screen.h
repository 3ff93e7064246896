#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "core/video_frame.h"
#include "hostkit/session/screen_streaming.h"

namespace qel::app::test {

// Passes everything to the real capture and counts, on the way, the frames
// it hands to the server and the acknowledgements the server passes back.
// `onFrame` (set before the first start) sees each frame just before the
// server gets it, on the thread that delivers it.
class WatchedScreen final : public ScreenStreaming {
 public:
  explicit WatchedScreen(std::shared_ptr<ScreenStreaming> inner) : inner_(std::move(inner)) {}

  std::function<void(const tavrin::VideoFrame&)> onFrame;
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> acknowledged{0};
  std::atomic<int64_t> starts{0};

  void start(const tavrin::StreamConfig& config, OnFrame deliver, OnError onError) override {
    ++starts;
    inner_->start(
        config,
        [this, deliver = std::move(deliver)](const tavrin::VideoFrame& frame) {
          ++frames;
          if (onFrame) onFrame(frame);
          deliver(frame);
        },
        std::move(onError));
  }
  void stop() override { inner_->stop(); }
  void acknowledge() override {
    ++acknowledged;
    inner_->acknowledge();
  }
  void requestKeyFrame() override { inner_->requestKeyFrame(); }
  void update(const tavrin::StreamConfig& config) override { inner_->update(config); }
  void setAudio(int64_t kbps, OnPacket onPacket) override { inner_->setAudio(kbps, std::move(onPacket)); }
  void switchDisplay(std::function<void(bool)> done) override { inner_->switchDisplay(std::move(done)); }
  bool mutesMac() const override { return inner_->mutesMac(); }
  void drawPointer(bool draw) override { inner_->drawPointer(draw); }

 private:
  std::shared_ptr<ScreenStreaming> inner_;
};

}  // namespace qel::app::test
