#include "platform/fake/video_encoder.h"

namespace platform::fake {

void VideoEncoder::encode(PicturePtr picture, bool forceKey, EncodeCompletion completion) {
  Request request{std::move(picture), forceKey};
  {
    std::lock_guard lock(mutex_);
    if (!invalid_) {
      requests_.push_back(request);
      if (!autoComplete_) {
        waiting_.emplace_back(std::move(request), std::move(completion));
        return;
      }
    }
  }
  if (completion) {
    completion(invalidated() ? EncodeOutcome(EncodeFailed{EncoderStatus::invalidSession})
                             : EncodeOutcome(frameFor(request)));
  }
}

void VideoEncoder::invalidate() {
  std::lock_guard lock(mutex_);
  invalid_ = true;
}

bool VideoEncoder::invalidated() const {
  std::lock_guard lock(mutex_);
  return invalid_;
}

std::vector<VideoEncoder::Request> VideoEncoder::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t VideoEncoder::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

bool VideoEncoder::complete(EncodeOutcome outcome) {
  EncodeCompletion completion;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    completion = std::move(waiting_.front().second);
    waiting_.pop_front();
  }
  if (completion) completion(std::move(outcome));
  return true;
}

bool VideoEncoder::completeWithFrame() {
  Request request;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    request = waiting_.front().first;
  }
  return complete(frameFor(request));
}

EncodedFrame VideoEncoder::frameFor(const Request& request) {
  EncodedFrame frame;
  frame.isKey = request.forceKey;
  if (frame.isKey) frame.parameterSets = {{0x67, 0x64, 0x00, 0x28}, {0x68, 0xee, 0x3c, 0x80}};
  // One slice unit: IDR on key frames, a plain slice otherwise.
  frame.payload = {0, 0, 0, 2, static_cast<uint8_t>(frame.isKey ? 0x65 : 0x41), 0x88};
  return frame;
}

std::shared_ptr<platform::VideoEncoder> VideoEncoderFactory::make(const EncoderSettings& settings) {
  std::lock_guard lock(mutex_);
  attempts_.push_back(settings);
  if (failures_ > 0) {
    failures_ -= 1;
    return nullptr;
  }
  auto encoder = std::make_shared<VideoEncoder>(settings, autoComplete_);
  encoders_.push_back(encoder);
  return encoder;
}

void VideoEncoderFactory::failNext(int count) {
  std::lock_guard lock(mutex_);
  failures_ = count;
}

void VideoEncoderFactory::setAutoComplete(bool on) {
  std::lock_guard lock(mutex_);
  autoComplete_ = on;
}

std::vector<EncoderSettings> VideoEncoderFactory::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

std::vector<std::shared_ptr<VideoEncoder>> VideoEncoderFactory::encoders() const {
  std::lock_guard lock(mutex_);
  return encoders_;
}

std::shared_ptr<VideoEncoder> VideoEncoderFactory::last() const {
  std::lock_guard lock(mutex_);
  return encoders_.empty() ? nullptr : encoders_.back();
}

}  // namespace platform::fake
