#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/video_encoder.h"

namespace platform::fake {

// A scriptable encoder: it keeps every encode until the test completes it.
// Invalidation only refuses later encodes; an encode already taken may still
// be completed by the test, as a real encoder's late result would arrive.
class VideoEncoder final : public platform::VideoEncoder {
 public:
  struct Request {
    PicturePtr picture;
    bool forceKey = false;
  };

  VideoEncoder(const EncoderSettings& settings, bool autoComplete) : settings_(settings), autoComplete_(autoComplete) {}

  void encode(PicturePtr picture, bool forceKey, EncodeCompletion completion) override;
  void invalidate() override;
  int width() const override { return settings_.width; }
  int height() const override { return settings_.height; }

  const EncoderSettings& settings() const { return settings_; }
  bool invalidated() const;
  // Every encode asked of this encoder, in order (completed or not).
  std::vector<Request> requests() const;
  // Encodes waiting for the test.
  size_t waiting() const;

  // Completes the oldest waiting encode; false when none waits.
  bool complete(EncodeOutcome outcome);
  // Completes the oldest waiting encode with a frame that is a key frame
  // exactly when one was asked for.
  bool completeWithFrame();

  // The frame a completeWithFrame gives for a request.
  static EncodedFrame frameFor(const Request& request);

 private:
  EncoderSettings settings_;
  bool autoComplete_;
  mutable std::mutex mutex_;
  bool invalid_ = false;
  std::vector<Request> requests_;
  std::deque<std::pair<Request, EncodeCompletion>> waiting_;
};

class VideoEncoderFactory final : public platform::VideoEncoderFactory {
 public:
  std::shared_ptr<platform::VideoEncoder> make(const EncoderSettings& settings) override;

  // The next `count` sessions cannot be made.
  void failNext(int count);
  // New encoders complete every encode at once, on the caller's thread.
  void setAutoComplete(bool on);
  // Every session asked for, made or not.
  std::vector<EncoderSettings> attempts() const;
  std::vector<std::shared_ptr<VideoEncoder>> encoders() const;
  std::shared_ptr<VideoEncoder> last() const;

 private:
  mutable std::mutex mutex_;
  int failures_ = 0;
  bool autoComplete_ = false;
  std::vector<EncoderSettings> attempts_;
  std::vector<std::shared_ptr<VideoEncoder>> encoders_;
};

}  // namespace platform::fake
