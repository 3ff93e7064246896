#include "client/h264_display.h"

namespace tavrin::client {

using platform::VideoRenderer;

H264Display::H264Display(std::shared_ptr<VideoRenderer> renderer) : renderer_(std::move(renderer)) {}

void H264Display::needKeyFrame() {
  if (onNeedKeyFrame) onNeedKeyFrame();
}

void H264Display::enqueue(const VideoFrame& frame) {
  if (renderer_->status() == VideoRenderer::Status::failed || renderer_->requiresFlushToResumeDecoding()) reset();

  if (frame.isKey) {
    if (!(format_ && frame.parameterSets == formatSets_)) {
      auto format = renderer_->makeFormat(frame.parameterSets);
      if (!format) {
        waitingForKeyFrame_ = true;
        needKeyFrame();
        return;
      }
      format_ = std::move(format);
      formatSets_ = frame.parameterSets;
    }
    waitingForKeyFrame_ = false;
  } else if (waitingForKeyFrame_ || !format_) {
    needKeyFrame();
    return;
  }

  // An empty payload makes no sample; the stream goes on with the same format.
  if (frame.payload.empty()) return;
  renderer_->enqueue(platform::VideoSample{format_, frame.payload});
}

void H264Display::reset() {
  format_.reset();
  formatSets_.clear();
  waitingForKeyFrame_ = true;
  renderer_->flush();
}

}  // namespace tavrin::client
