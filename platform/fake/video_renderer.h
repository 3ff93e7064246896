#pragma once

#include <memory>
#include <vector>

#include "platform/video_renderer.h"

namespace platform::fake {

// A renderer that decodes nothing: it records what it was given and lets a
// test fail it or make it ask for a flush.
class VideoRenderer final : public platform::VideoRenderer {
 public:
  VideoFormatPtr makeFormat(const std::vector<tavrin::Bytes>& parameterSets) override;
  void enqueue(const VideoSample& sample) override;
  void flush() override;
  Status status() const override { return status_; }
  bool requiresFlushToResumeDecoding() const override { return requiresFlush_; }
  PicturePtr displayedPicture() const override { return nullptr; }

  // Scripting.
  void setStatus(Status status) { status_ = status; }
  void setRequiresFlush(bool on) { requiresFlush_ = on; }

  // Inspection.
  const std::vector<VideoSample>& samples() const { return samples_; }
  int flushes() const { return flushes_; }
  int formatsMade() const { return formatsMade_; }

 private:
  std::vector<VideoSample> samples_;
  Status status_ = Status::unknown;
  bool requiresFlush_ = false;
  int flushes_ = 0;
  int formatsMade_ = 0;
};

// Makes recording renderers and keeps them for the test, oldest first.
class VideoRendererFactory final : public platform::VideoRendererFactory {
 public:
  std::shared_ptr<platform::VideoRenderer> make() override {
    made.push_back(std::make_shared<VideoRenderer>());
    return made.back();
  }
  std::vector<std::shared_ptr<VideoRenderer>> made;
};

}  // namespace platform::fake
