#include "platform/fake/video_renderer.h"

namespace platform::fake {

VideoFormatPtr VideoRenderer::makeFormat(const std::vector<tavrin::Bytes>& parameterSets) {
  if (parameterSets.empty()) return nullptr;
  for (const auto& set : parameterSets)
    if (set.empty()) return nullptr;
  ++formatsMade_;
  return std::make_shared<const VideoFormat>(VideoFormat{parameterSets});
}

void VideoRenderer::enqueue(const VideoSample& sample) {
  samples_.push_back(sample);
  if (status_ == Status::unknown) status_ = Status::rendering;
}

void VideoRenderer::flush() {
  ++flushes_;
  status_ = Status::unknown;
  requiresFlush_ = false;
}

}  // namespace platform::fake
