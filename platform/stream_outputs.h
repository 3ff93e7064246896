#pragma once

#include <memory>
#include <mutex>

#include "platform/capture_backend.h"

namespace platform {

// Where a capture stream delivers: a screen and a sound output, each with its
// queue. Safe from any thread; delivery posts to the output's queue.
class StreamOutputs {
 public:
  void setScreen(tavrin::QueuePtr queue, CaptureStream::OnScreen onScreen) {
    std::lock_guard lock(mutex_);
    screenQueue_ = std::move(queue);
    onScreen_ = std::move(onScreen);
  }
  void setAudio(tavrin::QueuePtr queue, CaptureStream::OnAudio onAudio) {
    std::lock_guard lock(mutex_);
    audioQueue_ = std::move(queue);
    onAudio_ = std::move(onAudio);
  }
  bool hasScreen() const {
    std::lock_guard lock(mutex_);
    return screenQueue_ && onScreen_;
  }
  bool hasAudio() const {
    std::lock_guard lock(mutex_);
    return audioQueue_ && onAudio_;
  }
  // False when there is no such output.
  bool postScreen(std::shared_ptr<CaptureStream> stream, ScreenSample sample) const {
    std::lock_guard lock(mutex_);
    if (!screenQueue_ || !onScreen_) return false;
    screenQueue_->post(
        [stream = std::move(stream), onScreen = onScreen_, sample = std::move(sample)] { onScreen(*stream, sample); });
    return true;
  }
  bool postAudio(std::shared_ptr<CaptureStream> stream, tavrin::AudioBuffer buffer) const {
    std::lock_guard lock(mutex_);
    if (!audioQueue_ || !onAudio_) return false;
    audioQueue_->post(
        [stream = std::move(stream), onAudio = onAudio_, buffer = std::move(buffer)] { onAudio(*stream, buffer); });
    return true;
  }

 private:
  mutable std::mutex mutex_;
  tavrin::QueuePtr screenQueue_;
  CaptureStream::OnScreen onScreen_;
  tavrin::QueuePtr audioQueue_;
  CaptureStream::OnAudio onAudio_;
};

// A capture stream whose outputs are only recorded: backends that cannot
// refuse an output derive from it and deliver through `outputs_`.
class OutputtingStream : public CaptureStream {
 public:
  std::optional<CaptureError> addScreenOutput(tavrin::QueuePtr queue, OnScreen onScreen) override {
    outputs_.setScreen(std::move(queue), std::move(onScreen));
    return std::nullopt;
  }
  std::optional<CaptureError> addAudioOutput(tavrin::QueuePtr queue, OnAudio onAudio) override {
    outputs_.setAudio(std::move(queue), std::move(onAudio));
    return std::nullopt;
  }

 protected:
  StreamOutputs outputs_;
};

}  // namespace platform
