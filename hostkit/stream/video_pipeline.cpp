#include "hostkit/stream/video_pipeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log.h"
#include "hostkit/stream/pointer_drawing.h"

namespace qel {
namespace {

using tavrin::FrameGate;
using tavrin::Log;

bool sameShape(const VideoPipeline::Shape& a, const VideoPipeline::Shape& b) {
  if (a == b) return true;
  return a && b && *a == *b;
}

uint16_t wireSide(int side) { return static_cast<uint16_t>(std::clamp(side, 0, 65535)); }

}  // namespace

VideoPipeline::VideoPipeline(tavrin::QueuePtr queue, tavrin::ClockPtr clock,
                             std::shared_ptr<platform::VideoEncoderFactory> encoders)
    : queue_(std::move(queue)), clock_(std::move(clock)), encoders_(std::move(encoders)) {}

void VideoPipeline::setOnFrame(OnFrame onFrame) {
  queue_->post(
      [self = shared_from_this(), onFrame = std::move(onFrame)]() mutable { self->onFrame_ = std::move(onFrame); });
}

void VideoPipeline::configure(int width, int height, tavrin::StreamConfig config) {
  {
    std::lock_guard lock(wantedMutex_);
    const bool queued = wanted_.has_value();
    wanted_ = Configuration{width, height, config};
    if (queued) return;  // the waiting work takes this one instead
  }
  queue_->post([self = shared_from_this()] { self->applyConfiguration(); });
}

bool VideoPipeline::superseded() const {
  std::lock_guard lock(wantedMutex_);
  return wanted_.has_value();
}

void VideoPipeline::applyConfiguration() {
  Configuration next;
  {
    std::lock_guard lock(wantedMutex_);
    if (!wanted_) return;
    next = *wanted_;
    wanted_.reset();
  }
  // The acknowledgements still to come for frames already sent, including
  // those of an earlier stream not yet heard from (two reconfigurations in
  // a row must not let an old acknowledgement open the gate); the frame at
  // the encoder will never be sent.
  const int64_t stillComing = gate_.waiting() + gate_.stale() - (encoding_ ? 1 : 0);
  resetState(stillComing);
  width_ = next.width;
  height_ = next.height;
  config_ = next.config;
  gate_.framesPerSecond = static_cast<double>(next.config.fps);
  pointerPool_ = PointerDrawing::pool(width_, height_);
  // Making an encoder takes long; one that a newer configuration would
  // throw away at once is not made (the next pump makes it if needed).
  if (superseded()) return;
  encoder_ = makeEncoder();
  if (!encoder_) {
    Log::info("could not create the H.264 encoder (" + std::to_string(width_) + "x" + std::to_string(height_) + ")");
  }
}

void VideoPipeline::submit(platform::PicturePtr picture) {
  if (!picture) return;
  queue_->post([self = shared_from_this(), picture = std::move(picture)]() mutable {
    if (self->width_ <= 0 || picture->width() != self->width_ || picture->height() != self->height_) return;
    self->pending_ = std::move(picture);  // an older waiting picture is never encoded
    self->pump();
  });
}

void VideoPipeline::acknowledge() {
  queue_->post([self = shared_from_this()] {
    self->gate_.acknowledge(self->clock_->uptime());
    self->pump();
  });
}

void VideoPipeline::requestKeyFrame() {
  {
    std::lock_guard lock(wantedMutex_);
    if (keyFrameAsked_) return;  // one is on its way
    keyFrameAsked_ = true;
  }
  queue_->post([self = shared_from_this()] {
    self->needsKeyFrame_ = true;
    self->keyRequestOpen_ = true;
    if (!self->pending_) self->pending_ = self->current_;
    self->pump();
  });
}

void VideoPipeline::setPointer(Shape shape, PointerPlace place) {
  queue_->post([self = shared_from_this(), shape = std::move(shape), place]() mutable {
    if (sameShape(shape, self->pointerShape_) && place == self->pointerPlace_) return;
    const bool wasDrawn = self->pointerShape_ && self->pointerPlace_.visible;
    self->pointerShape_ = std::move(shape);
    self->pointerPlace_ = place;
    const bool isDrawn = self->pointerShape_ && self->pointerPlace_.visible;
    if (!isDrawn && !wasDrawn) return;
    // The picture on the device shows the pointer where it was.
    if (!self->pending_) self->pending_ = self->current_;
    self->pump();
  });
}

void VideoPipeline::shutdown() {
  queue_->post([self = shared_from_this()] {
    self->resetState(0);
    self->config_.reset();
    self->width_ = 0;
    self->height_ = 0;
    self->pointerPool_.reset();
  });
}

void VideoPipeline::resetState(int64_t stillComing) {
  epoch_ += 1;
  // The first frame after a reset is a key frame: it answers a request
  // whose key frame was at the encoder.
  if (std::exchange(answersKeyRequest_, false)) keyRequestOpen_ = true;
  if (encoder_) encoder_->invalidate();
  encoder_.reset();
  gate_.reset(stillComing);
  pending_.reset();
  current_.reset();
  needsKeyFrame_ = true;
  encoding_ = false;
  refinementToken_ += 1;
  refinementsLeft_ = 0;
  refinementDue_ = false;
}

std::shared_ptr<platform::VideoEncoder> VideoPipeline::makeEncoder() {
  if (!config_ || !encoders_) return nullptr;
  const auto fps = static_cast<int>(std::clamp<int64_t>(config_->fps, 1, 1000));
  return encoders_->make({width_, height_, config_->bitrateMbps, fps});
}

void VideoPipeline::pump() {
  if (encoding_ || width_ <= 0 || !config_) return;
  platform::PicturePtr picture;
  bool fresh = false;
  if (pending_) {
    picture = pending_;
    fresh = true;
  } else if (refinementDue_ && current_) {
    picture = current_;
  } else {
    return;
  }

  double now = clock_->uptime();
  switch (gate_.evaluate(now)) {
    case FrameGate::Decision::wait:
      scheduleStallCheck();
      return;  // the picture stays where it was
    case FrameGate::Decision::sendAfterReset:
      Log::info("no acknowledgement from the phone; restarting with a key frame");
      needsKeyFrame_ = true;
      break;
    case FrameGate::Decision::send:
      break;
  }

  if (!encoder_) {
    encoder_ = makeEncoder();
    needsKeyFrame_ = true;
    if (!encoder_) {
      pending_.reset();  // nothing counts as sent; the next pump tries again
      return;
    }
  }

  if (fresh) {
    pending_.reset();
    current_ = picture;
    refinementToken_ += 1;
    refinementsLeft_ = 0;
  }
  refinementDue_ = false;
  const bool wasKey = needsKeyFrame_;
  needsKeyFrame_ = false;
  answersKeyRequest_ = wasKey && keyRequestOpen_;
  if (answersKeyRequest_) keyRequestOpen_ = false;
  encoding_ = true;
  gate_.markSent(now);

  // The pointer goes into a pooled copy, never into the captured picture.
  platform::PicturePtr toEncode = picture;
  if (pointerShape_ && pointerPlace_.visible && pointerPool_) {
    if (auto copy = PointerDrawing::copy(*picture, *pointerPool_)) {
      PointerDrawing::draw(*pointerShape_, pointerPlace_, *copy);
      toEncode = std::move(copy);
    }
  }

  std::weak_ptr<VideoPipeline> weak = weak_from_this();
  const int64_t epoch = epoch_;
  auto queue = queue_;
  encoder_->encode(std::move(toEncode), wasKey, [weak, queue, epoch, fresh, wasKey](Outcome outcome) {
    if (weak.expired()) return;
    queue->post([weak, epoch, fresh, wasKey, outcome = std::move(outcome)]() mutable {
      if (auto self = weak.lock()) self->finished(std::move(outcome), epoch, fresh, wasKey);
    });
  });
}

void VideoPipeline::finished(Outcome outcome, int64_t epoch, bool fresh, bool wasKey) {
  if (epoch != epoch_) return;  // from an encoder that was reset away
  encoding_ = false;
  const bool answered = std::exchange(answersKeyRequest_, false);
  if (auto* failed = std::get_if<platform::EncodeFailed>(&outcome)) {
    Log::info("encode failed: " + std::to_string(failed->status));
    gate_.release();
    needsKeyFrame_ = true;
    if (encoder_) encoder_->invalidate();
    encoder_.reset();  // the next pump makes a new one
    refinementsLeft_ = std::max(refinementsLeft_, 1);
    keyRequestOpen_ = keyRequestOpen_ || answered;  // the next key frame answers it
  } else if (std::holds_alternative<platform::EncodeDropped>(outcome)) {
    gate_.release();
    if (wasKey) needsKeyFrame_ = true;
    refinementsLeft_ = std::max(refinementsLeft_, 1);
    keyRequestOpen_ = keyRequestOpen_ || answered;
  } else {
    auto& encoded = std::get<platform::EncodedFrame>(outcome);
    seq_ += 1;  // wraps to 0 after 4294967295
    if (onFrame_) {
      tavrin::VideoFrame frame;
      frame.seq = seq_;
      frame.width = wireSide(width_);
      frame.height = wireSide(height_);
      frame.isKey = encoded.isKey;
      if (encoded.isKey) frame.parameterSets = std::move(encoded.parameterSets);
      frame.payload = std::move(encoded.payload);
      onFrame_(frame);
    }
    if (fresh) refinementsLeft_ = refinementPasses;
    if (answered) {
      // The key frame asked for is out: the next request asks anew.
      std::lock_guard lock(wantedMutex_);
      keyFrameAsked_ = false;
    }
  }
  scheduleRefinement();
  pump();
}

void VideoPipeline::scheduleRefinement() {
  if (refinementsLeft_ < 1 || pending_) return;
  std::weak_ptr<VideoPipeline> weak = weak_from_this();
  const int64_t token = refinementToken_;
  queue_->postAfter(refinementDelay, [weak, token] {
    auto self = weak.lock();
    if (!self || token != self->refinementToken_ || self->refinementsLeft_ < 1 || self->pending_ || !self->current_) {
      return;
    }
    self->refinementsLeft_ -= 1;
    self->refinementDue_ = true;
    self->pump();
  });
}

void VideoPipeline::scheduleStallCheck() {
  if (stallCheckScheduled_) return;
  stallCheckScheduled_ = true;
  std::weak_ptr<VideoPipeline> weak = weak_from_this();
  queue_->postAfter(gate_.timeout() + stallSlack, [weak] {
    if (auto self = weak.lock()) {
      self->stallCheckScheduled_ = false;
      self->pump();
    }
  });
}

std::pair<int, int> VideoPipeline::outputSize(int pixelWidth, int pixelHeight, int64_t maxEdge) {
  const int64_t w = std::max(pixelWidth, 1);
  const int64_t h = std::max(pixelHeight, 1);
  const int64_t longSide = std::max(w, h);
  const auto even = [](int64_t x) { return std::max<int64_t>(x - x % 2, 2); };
  if (maxEdge <= 0 || maxEdge >= longSide) return {static_cast<int>(even(w)), static_cast<int>(even(h))};
  const int64_t edge = even(maxEdge);
  const double shortSide = static_cast<double>(std::min(w, h));
  int64_t other = 2 * static_cast<int64_t>(std::round(static_cast<double>(edge) * shortSide / longSide / 2));
  other = other <= 1 ? 2 : std::min(other, edge);
  const auto e = static_cast<int>(edge);
  const auto o = static_cast<int>(other);
  return w >= h ? std::pair{e, o} : std::pair{o, e};
}

}  // namespace qel
