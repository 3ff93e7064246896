#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/text.h"
#include "core/video_frame.h"
#include "platform/video_renderer.h"

namespace tavrin::client {

// Shows the host's H.264 frames the moment they arrive. After any trouble
// (no format yet, a failed renderer, one that needs a flush, parameter sets
// that make no format) delta frames are dropped, each asking for a key
// frame, until a key frame with usable parameter sets restarts the picture.
// Used on the session's queue only.
class H264Display {
 public:
  explicit H264Display(std::shared_ptr<platform::VideoRenderer> renderer);

  // Asks the host for a key frame; called from inside enqueue().
  std::function<void()> onNeedKeyFrame;

  void enqueue(const VideoFrame& frame);
  // Forgets the format, waits for a key frame again and flushes the renderer.
  void reset();
  // A copy of the picture on screen, or nothing.
  platform::PicturePtr displayedPixelBuffer() const { return renderer_->displayedPicture(); }

  const std::shared_ptr<platform::VideoRenderer>& renderer() const { return renderer_; }
  bool waitingForKeyFrame() const { return waitingForKeyFrame_; }

 private:
  void needKeyFrame();

  std::shared_ptr<platform::VideoRenderer> renderer_;
  platform::VideoFormatPtr format_;
  std::vector<Bytes> formatSets_;
  bool waitingForKeyFrame_ = true;
};

}  // namespace tavrin::client
